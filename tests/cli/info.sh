# info, as text and as JSON lines: bitmaps of several depths and header
# forms, compressed files with their groups, ratio and quantizer.
cp "$PRINTS/fvc2004_db1_101_2.bmp" print.bmp
make_bitmaps "small.bmp 20 10 4" "wide.bmp 131 140 24"
run compress --quiet print.bmp
run info print.bmp print.WAV small.bmp wide.bmp
"$CLI" info --json print.WAV print.bmp small.bmp >lines.json
echo "exit $?"
python3 - <<'PY'
import json, os
lines = [json.loads(line) for line in open("lines.json")]
wav, bmp, small = lines
assert [l["file"] for l in lines] == ["print.WAV", "print.bmp", "small.bmp"], lines
for l in lines:
    assert l["bytes"] == os.path.getsize(l["file"]), l
assert (bmp["format"], bmp["width"], bmp["height"], bmp["bits"], bmp["header_size"]) == \
    ("bmp", 640, 480, 8, 40), bmp
assert (small["bits"], small["palette_entries"], small["compressible"]) == (4, 16, False), small
assert (wav["format"], wav["width"], wav["height"]) == ("wav", 640, 480), wav
groups = wav["group_bytes"]
assert len(groups) == 3 and all(g > 0 for g in groups), groups
assert wav["bytes"] == 1810 + sum(groups) and wav["coded_bytes"] == sum(groups), wav
pixels = 640 * 480
assert wav["ratio"] == (pixels + sum(groups) // 2) // sum(groups), wav
assert abs(wav["bpp"] - wav["bytes"] * 8 / pixels) < 1e-12, wav
assert len(wav["quant_q"]) == 64 and wav["quant_q"][60:] == [30000] * 4, wav
print("json fields check out")
PY
# A damaged file among good ones: the good ones are listed, exit status 1.
head -c 3000 print.WAV >cut.WAV
run info --json print.bmp cut.WAV small.bmp
