# --optimize writes plain files that decode, no larger than the default's and
# of a better picture; --size and --bpp land at or under the request and
# within 2 % of it; requests below what any file needs write nothing.
cp "$PRINTS/fvc2002_db1_101_1.bmp" print.bmp
run compress -o plain.WAV print.bmp
run compress --optimize -o best.WAV print.bmp
run decompress -o plain.BMP plain.WAV
run decompress -o best.BMP best.WAV
run compare --json print.bmp plain.BMP >plain.json
run compare --json print.bmp best.BMP >best.json
python3 - <<'PY'
import json, os
plain, best = (json.loads(open(n).readline()) for n in ("plain.json", "best.json"))
print("optimised no larger:", os.path.getsize("best.WAV") <= os.path.getsize("plain.WAV"))
print("optimised sharper:", best["psnr_db"] > plain["psnr_db"])
PY
for target in "--size 20000" "--optimize --size 20000" "--bpp 1.0" "--optimize --bpp 0.5"; do
  # shellcheck disable=SC2086
  run compress $target -f -o sized.WAV print.bmp
  python3 - "$target" <<'PY'
import os, sys
words = sys.argv[1].split()
size = os.path.getsize("sized.WAV")
want = int(words[-1]) if "--size" in words else int(float(words[-1]) * 388 * 374 / 8)
print(sys.argv[1], "at or under:", size <= want, "within 2 %:", size >= 0.98 * want)
PY
done
run compress --size 1000 -o tiny.WAV print.bmp
run compress --size 20000 --rate 20 print.bmp
run compress --size 20000 --bpp 1 print.bmp
run compress --bpp 0 print.bmp
ls tiny.WAV 2>/dev/null || echo "no tiny.WAV"
