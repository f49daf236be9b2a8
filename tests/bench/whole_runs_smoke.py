"""corvane-bench prints and programs, briefly: every print and every case
reported, at matched size, with positive times and memory. No speed is
asserted. `programs` is skipped where cjpeg and djpeg are not installed."""
import json
import os
import shutil
import subprocess
import sys

bench, command = sys.argv[1], sys.argv[2]


def run(*arguments):
    done = subprocess.run([bench, command, *arguments, "--json"], capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


if command == "prints":
    report = run("--repeat", "1")
    assert len(report["prints"]) >= 6, [p["name"] for p in report["prints"]]
    for row in report["prints"]:
        assert 0 < row["jpeg_bytes"] <= row["bytes"], row
        for field in ("encode_ratio", "decode_ratio"):
            spread = row[field]
            assert 0 < spread["low"] <= spread["median"] <= spread["high"], (row["name"], spread)
    assert report["encode_ratio"]["median"] > 0 and report["decode_ratio"]["median"] > 0, report
    print("prints: %d prints at matched size" % len(report["prints"]))
elif command == "programs":
    if not (shutil.which("cjpeg") and shutil.which("djpeg")):
        print("cjpeg and djpeg not installed")
        sys.exit(77)
    # Threads and jobs take as many cores; a machine of one core has one.
    cores = min(2, len(os.sched_getaffinity(0)))
    report = run("--rounds", "1", "--no-prints", "--threads", str(cores), "--jobs", str(cores))
    names = [case["name"] for case in report["cases"]]
    threads = ", %d threads" % cores if cores > 1 else ""
    assert names == ["start-up: --version, -version", "compress mosaic" + threads,
                     "decompress mosaic" + threads, "compress 48 prints, --jobs %d" % cores,
                     "decompress 48 prints, --jobs %d" % cores], names
    for case in report["cases"]:
        assert case["ours_ms"] > 0 and case["peer_ms"] > 0, case
        # Peaks are each program's own: cjpeg's is far below our bench's.
        assert 0 < case["peer_peak_bytes"] < 16 << 20 and case["ours_peak_bytes"] > 0, case
    for compress in (report["cases"][1], report["cases"][3]):
        assert 0 < compress["peer_bytes"] <= compress["ours_bytes"], compress
    assert 1 <= report["cases"][1]["peer_quality"] <= 100, report["cases"][1]
    print("programs: %d cases" % len(names))
else:
    sys.exit("unknown command " + command)
