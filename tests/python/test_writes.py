"""Nothing lost, nothing left, nothing clobbered: write_bmp and the batch
against special files, links, modes, limits, races and kills."""

import errno
import json
import os
import random
import resource
import signal
import stat
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import corvane
from conftest import hidden_files

RUN_TIMEOUT = 600


def image(seed: int, shape=(200, 300)) -> np.ndarray:
    return np.random.default_rng(seed).integers(0, 256, shape, np.uint8)


def special_target(kind: str, folder: Path) -> Path:
    """A target that is no regular file, or one that names another."""
    path = folder / f"{kind}.BMP"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":
        try:
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # like /dev/null
        except PermissionError:
            pytest.skip("making a device node needs CAP_MKNOD")
    elif kind == "folder":
        path.mkdir()
    elif kind == "dangling link":
        path.symlink_to(folder / "nowhere.BMP")
    return path


@pytest.mark.parametrize("kind, error, words", [
    ("fifo", PermissionError, "is a FIFO, not a regular file; not replaced"),
    ("device", PermissionError, "is a device, not a regular file; not replaced"),
    ("folder", IsADirectoryError, "is a folder"),
    ("dangling link", FileNotFoundError, "symbolic link to a file that does not exist"),
])
def test_write_bmp_never_replaces_what_is_no_regular_file(tmp_path, kind, error, words):
    target = special_target(kind, tmp_path)
    before = os.lstat(target)
    with pytest.raises(error, match=words) as raised:
        corvane.write_bmp(target, image(1))
    assert raised.value.filename == target
    after = os.lstat(target)
    assert (after.st_mode, after.st_ino, after.st_rdev) == (before.st_mode, before.st_ino,
                                                            before.st_rdev)
    assert hidden_files(tmp_path) == []


def test_write_bmp_replaces_the_file_a_link_names_and_keeps_its_mode(tmp_path):
    real = tmp_path / "real" / "print.BMP"
    real.parent.mkdir()
    corvane.write_bmp(real, image(1))
    real.chmod(0o600)
    link = tmp_path / "link.BMP"
    link.symlink_to(real)
    corvane.write_bmp(link, image(2))
    assert link.is_symlink() and link.resolve() == real
    np.testing.assert_array_equal(corvane.read_bmp(real), image(2))
    assert stat.S_IMODE(real.stat().st_mode) == 0o600
    assert hidden_files(tmp_path) == []


def test_write_bmp_takes_names_up_to_the_file_systems_limit(tmp_path):
    longest = tmp_path / ("n" * 251 + ".BMP")
    corvane.write_bmp(longest, image(1))
    corvane.write_bmp(longest, image(2))  # replacing it needs a temporary name too
    np.testing.assert_array_equal(corvane.read_bmp(longest), image(2))
    with pytest.raises(OSError) as raised:
        corvane.write_bmp(tmp_path / ("n" * 252 + ".BMP"), image(1))
    assert raised.value.errno == errno.ENAMETOOLONG
    assert sorted(p.name for p in tmp_path.iterdir()) == [longest.name]


def test_of_writers_racing_for_a_new_file_exactly_one_wins(tmp_path):
    target = tmp_path / "print.BMP"
    start = threading.Barrier(8)
    outcomes = []

    def write(seed):
        start.wait()
        try:
            corvane.write_bmp(target, image(seed, (600, 800)), overwrite=False)
            outcomes.append(seed)
        except FileExistsError as error:
            outcomes.append(error.strerror)

    threads = [threading.Thread(target=write, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    winners = [o for o in outcomes if isinstance(o, int)]
    assert len(winners) == 1 and outcomes.count("already exists") == 7
    np.testing.assert_array_equal(corvane.read_bmp(target), image(winners[0], (600, 800)))
    assert hidden_files(tmp_path) == []


WRITER = textwrap.dedent("""
    import sys, numpy, corvane
    target, limit = sys.argv[1], int(sys.argv[2])
    if limit:
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    pixels = numpy.full((1500, 2000), int(sys.argv[3]), numpy.uint8)
    print("writing", flush=True)
    try:
        corvane.write_bmp(target, pixels)
    except OSError as error:
        print(f"OSError {error.errno} {error.strerror}")
""")


def writer(target: Path, level: int, limit: int = 0) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, "-c", WRITER, str(target), str(limit), str(level)],
                            stdout=subprocess.PIPE, text=True)


def test_a_file_size_limit_fails_the_write_and_keeps_the_old_file(tmp_path):
    target = tmp_path / "print.BMP"
    corvane.write_bmp(target, image(1))
    old = target.read_bytes()
    out, _ = writer(target, 7, limit=100_000).communicate(timeout=RUN_TIMEOUT)
    assert f"OSError {errno.EFBIG} cannot write the output file: File too large" in out
    assert target.read_bytes() == old
    assert hidden_files(tmp_path) == []


def test_kills_at_any_moment_leave_the_old_file_or_the_new_one(tmp_path):
    target = tmp_path / "print.BMP"
    shape = (1500, 2000)
    corvane.write_bmp(target, np.full(shape, 1, np.uint8))
    levels = {corvane.encode_bmp(np.full(shape, level, np.uint8)): level for level in range(1, 26)}
    current = 1
    chance = random.Random(19)
    for level in range(2, 26):
        process = writer(target, level)
        assert process.stdout.readline() == "writing\n"
        time.sleep(chance.uniform(0, 0.03))
        process.send_signal((signal.SIGKILL, signal.SIGTERM, signal.SIGINT)[level % 3])
        process.communicate(timeout=RUN_TIMEOUT)
        now = levels.get(target.read_bytes())
        assert now in (current, level), f"kill {level}: the target is neither old nor new"
        # Only SIGKILL between linking the whole new file under the target's
        # replacement name and renaming it can leave that link; the next
        # writer of the target removes it.
        left = hidden_files(tmp_path)
        assert all(path.name == ".print.BMP.~new" and levels.get(path.read_bytes()) == level
                   for path in left), f"kill {level} left a temporary: {left}"
        assert not left or level % 3 == 0, f"kill {level} left {left} without SIGKILL"
        current = now
    corvane.write_bmp(target, np.full(shape, 26, np.uint8))
    assert hidden_files(tmp_path) == []


def batch(*args, preexec_fn=None):
    return subprocess.run([sys.executable, "-m", "corvane.batch", *map(str, args)],
                          capture_output=True, text=True, timeout=RUN_TIMEOUT,
                          preexec_fn=preexec_fn)


def test_the_batch_keeps_special_outputs_links_and_modes(tmp_path, fingerprint_paths):
    source = tmp_path / "prints"
    source.mkdir()
    names = [p.stem for p in fingerprint_paths[:3]]
    for path in fingerprint_paths[:3]:
        (source / path.name).write_bytes(path.read_bytes())
    out_dir = tmp_path / "wav"
    out_dir.mkdir()
    os.mkfifo(out_dir / f"{names[0]}.WAV")
    real = tmp_path / "elsewhere.WAV"
    real.write_bytes(b"old")
    (out_dir / f"{names[1]}.WAV").symlink_to(real)
    (out_dir / f"{names[2]}.WAV").write_bytes(b"old")
    (out_dir / f"{names[2]}.WAV").chmod(0o600)

    kept = batch("compress", source, "--out-dir", out_dir, "--workers", 1)
    assert kept.returncode == 0 and "3 files: 0 written, 3 skipped" in kept.stdout

    forced = batch("compress", source, "--out-dir", out_dir, "--workers", 1, "--force")
    assert forced.returncode == 1, forced.stdout + forced.stderr
    assert "3 files: 2 written, 0 skipped, 1 failed" in forced.stdout
    assert f"{names[0]}.bmp: is a FIFO, not a regular file; not replaced" in forced.stdout
    assert stat.S_ISFIFO(os.lstat(out_dir / f"{names[0]}.WAV").st_mode)
    assert (out_dir / f"{names[1]}.WAV").is_symlink()
    pixels = {p.stem: corvane.read_bmp(p) for p in fingerprint_paths[:3]}
    assert real.read_bytes() == corvane.compress(pixels[names[1]])
    assert (out_dir / f"{names[2]}.WAV").read_bytes() == corvane.compress(pixels[names[2]])
    assert stat.S_IMODE((out_dir / f"{names[2]}.WAV").stat().st_mode) == 0o600
    assert hidden_files(out_dir) == []


def test_two_batches_racing_for_one_folder_write_each_file_once(tmp_path, fingerprint_paths):
    source = tmp_path / "prints"
    source.mkdir()
    for copy in range(20):
        for path in fingerprint_paths:
            (source / f"{copy:02}_{path.name}").write_bytes(path.read_bytes())
    out_dir = tmp_path / "wav"
    command = [sys.executable, "-m", "corvane.batch", "compress", str(source), "--out-dir",
               str(out_dir), "--workers", "2", "--json"]
    runs = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(2)]
    records = [json.loads(line) for run in runs
               for line in run.communicate(timeout=RUN_TIMEOUT)[0].splitlines()]
    assert all(run.returncode == 0 for run in runs)
    by_output = {}
    for record in records:
        by_output.setdefault(record["output"], []).append(record["status"])
    assert len(by_output) == 120
    assert all(sorted(statuses) == ["done", "skipped"] for statuses in by_output.values())
    assert hidden_files(out_dir) == []


def test_a_file_size_limit_fails_each_batch_output_cleanly(tmp_path, fingerprint_paths):
    source = tmp_path / "prints"
    source.mkdir()
    for path in fingerprint_paths:
        (source / path.name).write_bytes(path.read_bytes())
    limit = 4000  # below every compressed print, above what the workers write for themselves

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    run = batch("compress", source, "--out-dir", tmp_path / "wav", "--workers", 1,
                preexec_fn=limited)
    assert run.returncode == 1, run.stdout + run.stderr
    assert "6 files: 0 written, 0 skipped, 6 failed" in run.stdout
    assert run.stdout.count("cannot write the output file: File too large") == 6
    assert [p for p in (tmp_path / "wav").rglob("*") if p.is_file()] == []
