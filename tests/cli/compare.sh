# compare: PSNR and largest difference, whatever the formats, at any size.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
run compress --quiet scan.bmp
run compare scan.bmp scan.WAV
"$CLI" compare --json scan.WAV scan.bmp >result.json
echo "exit $?"
python3 - <<'PY'
import json, math
r = json.load(open("result.json"))
assert (r["width"], r["height"]) == (300, 300), r
assert isinstance(r["psnr_db"], float) and 20 < r["psnr_db"] < 60, r
assert abs(r["psnr_db"] - 10 * math.log10(255 ** 2 / r["mse"])) < 1e-9, r
assert isinstance(r["max_abs_diff"], int) and 0 < r["max_abs_diff"] <= 255, r
print("json fields check out")
PY
# One picture at 1, 4, 8 and 24 bits is the same gray image at every depth,
# even far below the codec's smallest size; another picture differs.
make_bitmaps "checks1.bmp 9 5 1 checks" "checks4.bmp 9 5 4 checks" "checks8.bmp 9 5 8 checks" \
  "checks24.bmp 9 5 24 checks" "ramp4.bmp 9 5 4 ramp" "ramp24.bmp 9 5 24 ramp" \
  "other8.bmp 9 5 8 other"
run compare --json checks1.bmp checks24.bmp
run compare checks4.bmp checks8.bmp
run compare ramp4.bmp ramp24.bmp
run compare --json ramp4.bmp other8.bmp
run compare ramp4.bmp scan.WAV
