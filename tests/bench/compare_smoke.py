"""corvane-bench compare on a small image: one JSON object with every field
of every codec row, finite fidelity, and our files identical to the plain
engine's. No speed is asserted."""
import json
import math
import subprocess
import sys

bench, image = sys.argv[1], sys.argv[2]
run = subprocess.run([bench, "compare", "--image", image, "--repeat", "1", "--json"],
                     capture_output=True, text=True, timeout=600)
assert run.returncode == 0, run.stderr
report = json.loads(run.stdout)
assert report["image"]["width"] > 0 and report["image"]["height"] > 0, report["image"]
assert report["matches_plain"] is True
names = [row["name"] for row in report["codecs"]]
assert names == ["corvane", "optimize", "libjpeg-turbo", "openjpeg"], names
ours = report["codecs"][0]["bytes"]
# The optimising encoder buys fidelity with the bytes the default one spends,
# by either measure.
assert report["codecs"][1]["psnr_db"] > report["codecs"][0]["psnr_db"], report["codecs"][:2]
assert report["codecs"][1]["ssim"] > report["codecs"][0]["ssim"], report["codecs"][:2]
for row in report["codecs"]:
    for field in ("bytes", "bpp", "psnr_db", "ssim", "encode_mp_s", "decode_mp_s", "setting"):
        assert field in row, (row["name"], field)
    assert math.isfinite(row["psnr_db"]) and row["psnr_db"] > 10, row
    assert 0 < row["ssim"] <= 1, row
    assert row["encode_mp_s"] > 0 and row["decode_mp_s"] > 0, row
    assert 0 < row["bytes"] <= ours, row  # matched at or under our size
print("compare: %d codecs at matched size" % len(names))
