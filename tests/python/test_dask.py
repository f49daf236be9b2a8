"""corvane.dask: bulk conversion on a scheduler and workers started here, on a
LocalCluster and on threads, over paths and fsspec URLs; lazy reading."""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import corvane
from conftest import fnv1a64, hidden_files

distributed = pytest.importorskip("distributed")
fsspec = pytest.importorskip("fsspec")
from corvane import dask as cd  # noqa: E402

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

START_TIMEOUT = 120  # a loaded machine can take a while to start Python processes


@contextlib.contextmanager
def scheduler_and_workers(folder: Path, *worker_paths):
    """`dask scheduler` and one single-threaded `dask worker` per entry of
    `worker_paths`: folders put first on that worker's PYTHONPATH (None for
    none). Yields the scheduler's address."""
    folder.mkdir(parents=True, exist_ok=True)
    scheduler_file = folder / "scheduler.json"
    logs = open(folder / "cluster.log", "w")
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", scheduler_file],
        stdout=logs, stderr=subprocess.STDOUT)]
    try:
        deadline = time.monotonic() + START_TIMEOUT
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        address = json.loads(scheduler_file.read_text())["address"]
        for index, first in enumerate(worker_paths):
            paths = [str(first)] if first else []
            paths += [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
            env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                 "--no-dashboard", "--name", f"worker-{index}",
                 "--local-directory", folder / f"worker-{index}"],
                env=env, stdout=logs, stderr=subprocess.STDOUT))
        yield address
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            process.wait(timeout=60)
        logs.close()


def shadow_package(folder: Path, body: str) -> Path:
    """A folder holding a fake `corvane` package, to put before the real one."""
    (folder / "corvane").mkdir(parents=True)
    (folder / "corvane" / "__init__.py").write_text(body)
    return folder


def expected_wav(collection: Path, out_dir: Path) -> dict[Path, Path]:
    return {out_dir / p.relative_to(collection).with_suffix(".WAV"): p
            for p in collection.rglob("*.bmp") if p.name != "damaged.bmp"}


def test_conversion_on_a_scheduler_and_its_workers(tmp_path, collection, golden, monkeypatch):
    out_dir = tmp_path / "wav"
    with scheduler_and_workers(tmp_path / "cluster", None, None) as address, \
            distributed.Client(address, timeout=START_TIMEOUT) as client:
        client.wait_for_workers(2, timeout=START_TIMEOUT)
        summary = cd.compress_files([collection], out_dir, rate=100, client=client)
        assert [r.status for r in summary.results].count("written") == 6
        assert [(r.source, r.reason) for r in summary.failed] == \
            [(str(collection / "damaged.bmp"), "not a BMP file")]
        for output, source in expected_wav(collection, out_dir).items():
            assert fnv1a64(output.read_bytes()) == golden[source.name, 100], output
        written = {r.target: r for r in summary.written}
        left = sorted((collection / "left").iterdir())[0]
        first = written[str((out_dir / "left" / left.name).with_suffix(".WAV"))]
        assert first.bytes_out == Path(first.target).stat().st_size
        assert (first.width, first.height) == corvane.read_bmp(first.source).shape[::-1]

        # The workers run in another folder: relative paths name this one's.
        monkeypatch.chdir(tmp_path)
        back = cd.decompress_files(["wav"], "bmp", client=client)
        assert back.ok and len(back.written) == 6
        assert all(r.target.startswith("bmp" + os.sep) for r in back.written)  # as given
        for result in back.written:
            assert Path(result.target).read_bytes() == corvane.encode_bmp(
                corvane.decompress(Path(result.source).read_bytes()))


def test_workers_that_cannot_run_this_version_are_named_before_any_work(tmp_path, collection):
    missing = shadow_package(tmp_path / "missing", "raise ImportError('no corvane here')")
    other = shadow_package(tmp_path / "other", "__version__ = '0.0'")
    out_dir = tmp_path / "wav"
    with scheduler_and_workers(tmp_path / "cluster", None, missing, other) as address:
        batch = [sys.executable, "-m", "corvane.batch", "compress", collection,
                 "--out-dir", out_dir, "--scheduler", address, "--timeout", str(START_TIMEOUT)]
        refused = subprocess.run([*batch, "--wait-workers", "3"], capture_output=True,
                                 text=True, timeout=START_TIMEOUT)
        assert refused.returncode == 2, refused.stderr
        assert "2 worker(s) cannot run corvane" in refused.stderr
        assert refused.stderr.count("cannot import corvane (ImportError: no corvane here)") == 1
        assert refused.stderr.count("has corvane 0.0") == 1
        assert "--upload" in refused.stderr
        assert not out_dir.exists(), "nothing is sent before the workers are checked"

        too_many = subprocess.run([*batch[:-1], "3", "--wait-workers", "4"],
                                  capture_output=True, text=True, timeout=START_TIMEOUT)
        assert too_many.returncode == 2
        assert "only 3 of 4 workers joined within 3 s" in too_many.stderr

        uploaded = subprocess.run([*batch, "--upload"], capture_output=True, text=True,
                                  timeout=3 * START_TIMEOUT)
        assert uploaded.returncode == 1, uploaded.stderr  # the damaged file
        assert "7 files: 6 written, 0 skipped, 1 failed" in uploaded.stdout


def test_a_killed_worker_is_accounted_for_in_the_same_run(tmp_path, tripled_collection,
                                                          golden, monkeypatch):
    collection = tripled_collection
    victim = "fvc2002_db3_101_2.bmp"
    out_dir = tmp_path / "wav"
    outputs = expected_wav(collection, out_dir)
    monkeypatch.setenv("CORVANE_BATCH_EXIT_ON", victim)  # inherited by the workers
    config = {"distributed.scheduler.allowed-failures": 0,
              "distributed.scheduler.worker-saturation": 1.0}
    import dask

    with dask.config.set(config), distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        # Six files a task: each victim dies with files of its task written
        # before it, and others after it still to do.
        summary = cd.compress_files([collection], out_dir, client=client, files_per_task=6)
    assert len(summary.results) == 18
    assert (len(summary.written), len(summary.skipped), len(summary.failed)) == (15, 0, 3)
    assert {Path(r.source).name for r in summary.failed} == {victim}
    assert all(r.reason == "a worker died converting it" for r in summary.failed)
    assert summary.removed_temporaries >= 3
    assert hidden_files(out_dir) == []
    for output, source in outputs.items():
        if source.name == victim:
            assert not output.exists()
        else:
            assert fnv1a64(output.read_bytes()) == golden[source.name, 15], output


def test_urls_of_file_and_memory_file_systems(tmp_path, fingerprint_paths, golden):
    memory = fsspec.filesystem("memory")
    for path in fingerprint_paths[:3]:
        memory.pipe(f"/prints/{path.name}", path.read_bytes())
    try:
        # No client: threads of this process, which shares the memory file system.
        summary = cd.compress_files(["memory://prints"], "memory://wav", rate=15)
        assert summary.ok and len(summary.written) == 3
        for path in fingerprint_paths[:3]:
            data = memory.cat(f"/wav/{path.stem}.WAV")
            assert fnv1a64(data) == golden[path.name, 15], path.name

        local = f"file://{tmp_path / 'bmp'}"
        back = cd.decompress_files(["memory://wav"], local)
        assert back.ok and len(back.written) == 3
        for path in fingerprint_paths[:3]:
            data = memory.cat(f"/wav/{path.stem}.WAV")
            assert (tmp_path / "bmp" / f"{path.stem}.BMP").read_bytes() == \
                corvane.encode_bmp(corvane.decompress(data))
        again = cd.compress_files(["memory://prints"], "memory://wav")
        assert len(again.skipped) == 3
    finally:
        memory.rm("/prints", recursive=True)
        memory.rm("/wav", recursive=True)


def test_read_images_is_lazy_and_reads_either_kind(tmp_path, fingerprint_paths):
    pixels = corvane.read_bmp(fingerprint_paths[2])
    flipped = np.ascontiguousarray(pixels[::-1])
    corvane.write_bmp(tmp_path / "a.BMP", pixels)
    (tmp_path / "b.WAV").write_bytes(corvane.compress(flipped, 1))
    names = [tmp_path / "a.BMP", f"file://{tmp_path / 'b.WAV'}"]
    stacked = cd.read_images(names)
    assert (stacked.shape, stacked.dtype, stacked.numblocks) == ((2, *pixels.shape), np.uint8,
                                                                 (2, 1, 1))
    computed = stacked.compute()
    np.testing.assert_array_equal(computed[0], pixels)
    np.testing.assert_array_equal(computed[1], corvane.imread(tmp_path / "b.WAV"))

    shutil.copy(fingerprint_paths[0], tmp_path / "other.bmp")
    mixed = [tmp_path / "a.BMP", tmp_path / "other.bmp"]
    with pytest.raises(ValueError, match="images differ in size.*stack=False"):
        cd.read_images(mixed)
    one_by_one = cd.read_images(mixed, stack=False)
    assert [a.shape for a in one_by_one] == [pixels.shape,
                                            corvane.read_bmp(fingerprint_paths[0]).shape]
    (tmp_path / "junk.bmp").write_bytes(b"BM" + bytes(60))
    with pytest.raises(corvane.Error):
        cd.read_images([tmp_path / "junk.bmp"])  # refused by its header, before computing


def test_per_file_functions_report_rather_than_raise(tmp_path, fingerprint_paths):
    target = tmp_path / "one.WAV"
    done = cd.compress_file(fingerprint_paths[0], target, bpp=0.5)
    assert done.status == "written" and done.bytes_out == target.stat().st_size
    assert done.bytes_out <= done.width * done.height * 0.5 / 8
    assert cd.compress_file(fingerprint_paths[0], target).status == "skipped"
    assert cd.decompress_file(target, tmp_path / "one.BMP").status == "written"
    refused = cd.compress_file(tmp_path / "absent.bmp", tmp_path / "absent.WAV")
    assert (refused.status, refused.reason) == ("failed", "no such file or directory")
    with pytest.raises(TypeError, match="rate must be an int, not bool"):
        cd.compress_file(fingerprint_paths[0], tmp_path / "x.WAV", rate=True)
    with pytest.raises(ValueError, match="max_pixels"):
        cd.decompress_files([tmp_path], tmp_path / "out", max_pixels=0)
    with pytest.raises(TypeError, match="a list of paths"):
        cd.compress_files(str(tmp_path), tmp_path / "out")


@pytest.fixture
def many_prints(tmp_path, fingerprint_paths):
    source = tmp_path / "many"
    source.mkdir()
    for index in range(300):
        shutil.copy(fingerprint_paths[2], source / f"p{index:03}.bmp")
    return source


def test_progress_moves_in_small_steps(tmp_path, many_prints):
    seen = []
    summary = cd.compress_files([many_prints], tmp_path / "wav",
                                progress=lambda d, t: seen.append((d, t)))
    assert len(summary.written) == 300
    assert len(seen) >= 50 and seen[-1] == (300, 300)
    assert all(0 < b[0] - a[0] <= 6 for a, b in zip(seen, seen[1:]))  # 2 % steps


def test_tasks_sent_as_others_end_convert_every_file(tmp_path, many_prints, fingerprint_paths,
                                                     golden):
    seen = []
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        summary = cd.compress_files([many_prints], tmp_path / "wav", client=client,
                                    progress=lambda d, t: seen.append((d, t)))
    assert len(summary.written) == 300 and [r.source for r in summary.results] == \
        sorted(str(p) for p in many_prints.iterdir())
    assert seen[-1] == (300, 300) and len(seen) > 2 * 3  # more than the first round
    assert all(b[0] > a[0] for a, b in zip(seen, seen[1:]))
    assert {fnv1a64(p.read_bytes()) for p in (tmp_path / "wav").iterdir()} == \
        {golden[fingerprint_paths[2].name, 15]}


@pytest.mark.parametrize("threads, fixed, measured, remaining, expected", [
    (2, None, None, 2000, cd.FIRST_TASK_FILES),  # no speed known yet
    (2, None, (40, 0.04), 2000, 250),            # 1000 files/s: a quarter second
    (2, None, (40, 0.001), 100000, cd.MAX_TASK_FILES),
    (2, None, (40, 0.04), 100, 25),              # the tail: a share of what is left
    (2, None, (40, 0.04), 1, 1),
    (2, None, (1, 10.0), 2000, 1),               # slower than a task's time: one file
    (2, 6, (40, 0.04), 2000, 6),                 # files_per_task
])
def test_task_sizes_follow_the_measured_speed(threads, fixed, measured, remaining, expected):
    sizes = cd._TaskSizes(threads, fixed)
    if measured:
        sizes.measured(*measured)
    assert sizes.next(remaining) == expected


def test_a_run_left_with_no_worker_lists_what_it_did_not_convert(tmp_path, many_prints,
                                                               monkeypatch):
    monkeypatch.setattr(cd, "NO_WORKER_TIMEOUT", 0.5)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        # The only worker leaves once the first task is in, whatever it was
        # converting going with it.
        summary = cd.compress_files([many_prints], tmp_path / "wav", client=client,
                                    progress=lambda done, total: cluster.scale(0))
    assert len(summary.results) == 300
    assert 0 < len(summary.written) < 300 and not summary.skipped
    assert {r.reason for r in summary.failed} == {"not converted: no worker left"}
    assert {r.target for r in summary.written} == \
        {str(p) for p in (tmp_path / "wav").iterdir()}
