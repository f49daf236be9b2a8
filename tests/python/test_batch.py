"""python3 -m corvane.batch on a local Dask cluster of two workers."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import corvane
from conftest import fnv1a64

# A cluster starts in seconds, but a loaded machine can stretch that a lot.
RUN_TIMEOUT = 600


def batch(*args, extra_env=None):
    # Dask's own connection timeouts stretched too, for busy machines.
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="120s", **(extra_env or {}))
    return subprocess.run([sys.executable, "-m", "corvane.batch", *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=RUN_TIMEOUT)


def hidden_files(folder: Path) -> list[Path]:
    return [path for path in folder.rglob(".*") if path.is_file()]


@pytest.fixture
def collection(tmp_path, fingerprint_paths):
    """The six fingerprints, two of them in a subfolder, and one damaged file."""
    source = tmp_path / "prints"
    (source / "left").mkdir(parents=True)
    for index, path in enumerate(fingerprint_paths):
        shutil.copy(path, source / ("left" if index < 2 else "") / path.name)
    (source / "damaged.bmp").write_bytes(b"GIF89a" + bytes(100))
    return source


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
        collection, tmp_path, golden):
    (collection / "damaged.bmp").unlink()
    # Enough files that partitions hold several, so the one that kills its
    # worker must be singled out for the others of its partition to be done.
    for copy in ("a", "b"):
        shutil.copytree(collection, tmp_path / "more" / copy)
    for copy in ("a", "b"):
        shutil.move(tmp_path / "more" / copy, collection / copy)
    victim = "fvc2002_db3_101_2.bmp"
    out_dir = tmp_path / "out"
    outputs = expected_outputs(collection, out_dir, ".WAV")
    assert len(outputs) == 18

    killed = batch("compress", collection, "--out-dir", out_dir, "--workers", 2,
                   extra_env={"CORVANE_BATCH_EXIT_ON": victim,
                              # Give up on a task after one dead worker, not four.
                              "DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "0"})
    assert killed.returncode == 1, killed.stdout + killed.stderr
    # Files its partition had written before the victim's turn show up as
    # skipped: the partition's own report died with its worker.
    counts = re.search(r"18 files: (\d+) written, (\d+) skipped, 3 failed", killed.stdout)
    assert counts and int(counts[1]) + int(counts[2]) == 15, killed.stdout
    assert killed.stdout.count(f"{victim}: a worker died converting it") == 3
    for output, source in outputs.items():
        assert output.exists() == (source.name != victim), output
    assert hidden_files(out_dir), "the workers died while writing"

    rerun = batch("compress", collection, "--out-dir", out_dir, "--workers", 2)
    assert rerun.returncode == 0, rerun.stdout + rerun.stderr
    assert "3 written, 15 skipped, 0 failed" in rerun.stdout
    assert "temporary files left by an earlier run" in rerun.stdout
    assert hidden_files(out_dir) == []
    for output, source in outputs.items():
        assert fnv1a64(output.read_bytes()) == golden[source.name, 15], output


@pytest.mark.parametrize("args", [
    ["compress", "x.bmp"],                          # no --out-dir
    ["squash", "x.bmp", "--out-dir", "out"],
    ["compress", "x.bmp", "--out-dir", "out", "--rate", "0"],
    ["compress", "x.bmp", "--out-dir", "out", "--rate", "101"],
    ["compress", "x.bmp", "--out-dir", "out", "--workers", "0"],
    ["compress", "--out-dir", "out"],               # no SRC
    ["decompress", "x.WAV", "--out-dir", "out", "--rate", "15"],
])
def test_usage_errors_exit_2(args, tmp_path):
    run = batch(*args)
    assert run.returncode == 2, run.stdout + run.stderr
    assert "usage:" in run.stderr


def test_out_dir_that_is_a_file_is_a_usage_error(tmp_path):
    (tmp_path / "out").write_text("")
    run = batch("compress", tmp_path, "--out-dir", tmp_path / "out")
    assert run.returncode == 2 and "is not a folder" in run.stderr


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
