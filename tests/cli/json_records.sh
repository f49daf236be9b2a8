# --json for compress and decompress: one record per file on standard
# output, in input order, failures and skips included, while the usual lines
# still go to standard error. It cannot share standard output with an image.
copy_prints prints
printf 'BM but not really' >prints/bad.bmp
"$CLI" compress -q prints/fvc2004_db1_101_2.bmp
"$CLI" compress --json --skip-existing -j 3 prints/*.bmp >records.json 2>stderr
echo "exit $?"
"$CLI" decompress --json --out-dir back prints/fvc2002_db3_101_2.WAV prints/missing.WAV \
  >>records.json 2>>stderr
echo "exit $?"
steady <stderr >&2
python3 - <<'PY'
import json, os
records = [json.loads(line) for line in open("records.json")]
for r in records:
    if r["status"] == "done":
        assert r["bytes_out"] == os.path.getsize(r["output"]), r
        assert r["bytes_in"] == os.path.getsize(r["file"]), r
        assert r["seconds"] >= 0 and r["width"] > 0 and r["height"] > 0, r
        sizes = (r["bytes_in"], r["bytes_out"])
        bitmap, compressed = sizes if r["file"].endswith("bmp") else sizes[::-1]
        assert abs(r["ratio"] - bitmap / compressed) < 1e-9, r
        detail = r["output"]
    else:
        detail = r.get("error") or r.get("reason")
    print(r["file"], r["status"], detail)
PY
run compress --json -o - prints/bad.bmp
run compress --json - <prints/bad.bmp
