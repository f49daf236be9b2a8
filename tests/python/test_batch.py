"""python3 -m corvane.batch on a local Dask cluster of two workers."""

import json
import os
import shutil
import socket
import subprocess
import sys
from pathlib import Path

import pytest

import corvane
from conftest import fnv1a64, hidden_files

# A cluster starts in seconds, but a loaded machine can stretch that a lot.
RUN_TIMEOUT = 600


def batch(*args, extra_env=None):
    # Dask's own connection timeouts stretched too, for busy machines.
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="120s", **(extra_env or {}))
    return subprocess.run([sys.executable, "-m", "corvane.batch", *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=RUN_TIMEOUT)


def expected_outputs(source: Path, out_dir: Path, suffix: str) -> dict[Path, Path]:
    return {out_dir / path.relative_to(source).with_suffix(suffix): path
            for path in source.rglob("*.bmp") if path.name != "damaged.bmp"}


def test_compress_writes_the_good_files_and_lists_the_bad_one(collection, tmp_path, golden):
    out_dir = tmp_path / "out"
    run = batch("compress", collection, "--out-dir", out_dir, "--workers", 2, "--rate", 100)
    assert run.returncode == 1, run.stdout + run.stderr
    assert "6 written, 0 skipped, 1 failed" in run.stdout
    assert f"{collection / 'damaged.bmp'}: not a BMP file" in run.stdout
    outputs = expected_outputs(collection, out_dir, ".WAV")
    assert sorted(p for p in out_dir.rglob("*") if p.is_file()) == sorted(outputs)
    for output, source in outputs.items():
        assert fnv1a64(output.read_bytes()) == golden[source.name, 100], output
    ratios = [source.stat().st_size / output.stat().st_size for output, source in outputs.items()]
    assert f"mean ratio {sum(ratios) / len(ratios):.1f} : 1" in run.stdout

    # A rerun finds everything done; --force does it again, to the same bytes.
    written = {output: output.stat().st_mtime_ns for output in outputs}
    again = batch("compress", collection, "--out-dir", out_dir, "--workers", 2, "--rate", 100)
    assert again.returncode == 1 and "0 written, 6 skipped, 1 failed" in again.stdout
    assert {output: output.stat().st_mtime_ns for output in outputs} == written
    forced = batch("compress", collection / "left", "--out-dir", out_dir / "left",
                   "--workers", 2, "--rate", 100, "--force")
    assert forced.returncode == 0 and "2 written, 0 skipped, 0 failed" in forced.stdout
    for output, source in outputs.items():
        assert fnv1a64(output.read_bytes()) == golden[source.name, 100], output


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_decompress_on_a_running_scheduler(collection, tmp_path):
    distributed = pytest.importorskip("distributed")
    compressed = tmp_path / "compressed"
    (compressed / "left").mkdir(parents=True)
    expected = {}
    for path in collection.rglob("*.bmp"):
        if path.name != "damaged.bmp":
            relative = path.relative_to(collection)
            data = corvane.compress(corvane.read_bmp(path))
            (compressed / relative).with_suffix(".wav").write_bytes(data)
            expected[relative.with_suffix(".BMP")] = corvane.decompress(data)

    out_dir = tmp_path / "out"
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=True,
                                  dashboard_address=":0") as cluster:
        run = batch("decompress", compressed, "--out-dir", out_dir,
                    "--scheduler", cluster.scheduler_address)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "6 written, 0 skipped, 0 failed" in run.stdout
    for relative, pixels in expected.items():
        reference = tmp_path / "reference.bmp"
        corvane.write_bmp(reference, pixels)
        assert (out_dir / relative).read_bytes() == reference.read_bytes(), relative


def test_a_killed_worker_leaves_no_partial_output_and_a_rerun_completes(
        tripled_collection, tmp_path, golden):
    collection = tripled_collection
    victim = "fvc2002_db3_101_2.bmp"
    out_dir = tmp_path / "out"
    outputs = expected_outputs(collection, out_dir, ".WAV")
    assert len(outputs) == 18

    killed = batch("compress", collection, "--out-dir", out_dir, "--workers", 2,
                   extra_env={"CORVANE_BATCH_EXIT_ON": victim,
                              # Give up on a task after one dead worker, not four.
                              "DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "0"})
    assert killed.returncode == 1, killed.stdout + killed.stderr
    # Whatever the workers wrote before they died counts as written, and what
    # the dying ones left beside their outputs is gone by the end of the run.
    assert "18 files: 15 written, 0 skipped, 3 failed" in killed.stdout, killed.stdout
    assert killed.stdout.count(f"{victim}: a worker died converting it") == 3
    assert "temporary files left by killed or interrupted writers" in killed.stdout
    assert hidden_files(out_dir) == []
    for output, source in outputs.items():
        assert output.exists() == (source.name != victim), output

    rerun = batch("compress", collection, "--out-dir", out_dir, "--workers", 2)
    assert rerun.returncode == 0, rerun.stdout + rerun.stderr
    assert "3 written, 15 skipped, 0 failed" in rerun.stdout
    assert hidden_files(out_dir) == []
    for output, source in outputs.items():
        assert fnv1a64(output.read_bytes()) == golden[source.name, 15], output


@pytest.mark.parametrize("args, words", [
    (["compress", "x.bmp"], "--out-dir"),
    (["squash", "x.bmp", "--out-dir", "out"], "invalid choice"),
    (["compress", "--out-dir", "out"], "SRC"),
    (["compress", "x.bmp", "--out-dir", "out", "--rate", "0"], "must be from 1 to 100"),
    (["compress", "x.bmp", "--out-dir", "out", "--rate", "101"], "must be from 1 to 100"),
    (["compress", "x.bmp", "--out-dir", "out", "--rate", "1e1"], "not a whole number"),
    (["compress", "x.bmp", "--out-dir", "out", "--size", "0"], "must be from 1"),
    (["compress", "x.bmp", "--out-dir", "out", "--bpp", "nan"], "above 0"),
    (["compress", "x.bmp", "--out-dir", "out", "--bpp", "inf"], "at most 64"),
    (["compress", "x.bmp", "--out-dir", "out", "--max-pixels", str(2**64)], "from 1 to"),
    (["compress", "x.bmp", "--out-dir", "out", "--size", "9", "--bpp", "1"], "exclude"),
    (["compress", "x.bmp", "--out-dir", "out", "--rate", "5", "--size", "9000"], "exclude"),
    (["compress", "x.bmp", "--out-dir", "out", "--max-pixels", "-1"], "must be from 1"),
    (["compress", "x.bmp", "--out-dir", "out", "--workers", "0"], "at least 1"),
    (["compress", "x.bmp", "--out-dir", "out", "--quiet", "--json"], "not allowed with"),
    (["decompress", "x.WAV", "--out-dir", "out", "--rate", "15"], "compress only"),
    (["decompress", "x.WAV", "--out-dir", "out", "--optimize"], "compress only"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "garbage"], "no port"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "garbage:"], "port"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "tcp://host:http"], "port"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "carrier-pigeon://h:1"],
     "unknown protocol"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "tcp://:8786"], "no host"),
    (["compress", "x.bmp", "--out-dir", "out", "--wait-workers", "2"], "needs --scheduler"),
    (["compress", "x.bmp", "--out-dir", "out", "--upload"], "needs --scheduler"),
    (["compress", "x.bmp", "--out-dir", "out", "--scheduler", "tcp://h:1", "--workers", "2"],
     "--workers"),
])
def test_usage_errors_exit_2(args, words):
    run = batch(*args)
    assert run.returncode == 2, run.stdout + run.stderr
    assert "usage:" in run.stderr and words in run.stderr, run.stderr
    assert "Traceback" not in run.stderr


def test_a_scheduler_that_cannot_be_reached_is_a_usage_error(tmp_path, fingerprint_paths):
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]
    run = batch("compress", fingerprint_paths[0], "--out-dir", tmp_path / "out",
                "--scheduler", f"tcp://127.0.0.1:{port}", "--timeout", "2")
    assert run.returncode == 2, run.stdout + run.stderr
    assert f"cannot reach the scheduler at tcp://127.0.0.1:{port}" in run.stderr
    assert "Traceback" not in run.stderr


def test_json_records_and_quiet_failures(collection, tmp_path):
    run = batch("compress", collection, "--out-dir", tmp_path / "out", "--workers", 1, "--json")
    assert run.returncode == 1
    records = [json.loads(line) for line in run.stdout.splitlines()]
    walked = sorted(collection.glob("*.bmp")) + sorted((collection / "left").glob("*.bmp"))
    assert [r["file"] for r in records] == list(map(str, walked))  # in input order
    assert [r["status"] for r in records].count("done") == 6
    bad = next(r for r in records if r["status"] == "failed")
    assert (Path(bad["file"]).name, bad["error"]) == ("damaged.bmp", "not a BMP file")
    good = next(r for r in records if r["status"] == "done")
    assert good["bytes_out"] == Path(good["output"]).stat().st_size
    assert "7 files: 6 written" in run.stderr  # the summary goes aside

    quiet = batch("compress", collection, "--out-dir", tmp_path / "out", "--workers", 1, "-q")
    assert quiet.returncode == 1 and quiet.stdout == ""
    assert quiet.stderr.strip() == \
        f"corvane-batch: {collection / 'damaged.bmp'}: not a BMP file"

    full = subprocess.run(f"{sys.executable} -m corvane.batch compress {collection} --out-dir "
                          f"{tmp_path / 'out'} --workers 1 --json > /dev/full", shell=True,
                          capture_output=True, text=True, timeout=RUN_TIMEOUT)
    assert full.returncode == 1
    assert "corvane-batch: write error: No space left on device" in full.stderr
    assert "Traceback" not in full.stderr


def test_coding_options_give_the_bytes_compress_gives(tmp_path, fingerprint_paths):
    path = fingerprint_paths[2]
    pixels = corvane.read_bmp(path)
    for flags, keywords in ((["--optimize"], {"optimize": True}),
                            (["--size", "7000"], {"size": 7000}),
                            (["--bpp", "0.6", "--optimize"], {"bpp": 0.6, "optimize": True})):
        out_dir = tmp_path / "-".join(flags)
        run = batch("compress", path, "--out-dir", out_dir, "--workers", 1, *flags)
        assert run.returncode == 0, run.stdout + run.stderr
        assert (out_dir / path.name).with_suffix(".WAV").read_bytes() == \
            corvane.compress(pixels, **keywords), flags
    limited = batch("compress", path, "--out-dir", tmp_path / "limited", "--workers", 1,
                    "--max-pixels", pixels.size - 1)
    assert limited.returncode == 1 and "image too large" in limited.stdout


def test_out_dir_that_is_a_file_is_a_usage_error(tmp_path):
    (tmp_path / "out").write_text("")
    run = batch("compress", tmp_path, "--out-dir", tmp_path / "out")
    assert run.returncode == 2 and "out is not a folder" in run.stderr


def test_missing_inputs_and_clashing_names_are_listed(tmp_path, fingerprint_paths):
    (tmp_path / "one").mkdir()
    (tmp_path / "two").mkdir()
    shutil.copy(fingerprint_paths[0], tmp_path / "one" / "print.bmp")
    shutil.copy(fingerprint_paths[1], tmp_path / "two" / "print.BMP")
    out_dir = tmp_path / "out"
    run = batch("compress", tmp_path / "one" / "print.bmp", tmp_path / "two" / "print.BMP",
                tmp_path / "nothing.bmp", "--out-dir", out_dir, "--workers", 1)
    assert run.returncode == 1
    assert "1 written, 0 skipped, 2 failed" in run.stdout
    assert f"{tmp_path / 'nothing.bmp'}: no such file or folder" in run.stdout
    assert f"same output name as {tmp_path / 'one' / 'print.bmp'}" in run.stdout
    assert corvane.read_bmp(fingerprint_paths[0]).shape == corvane.decompress(
        (out_dir / "print.WAV").read_bytes()).shape
