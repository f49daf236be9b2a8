"""The work of a batch run, as it runs on the workers: one task converts one
partition of files, each read, coded and written on its own."""

from __future__ import annotations

import os
import secrets
import string

import corvane

from ._batch_files import FileResult, Job, failed

# Test hook: a worker converting the input of this name dies halfway through
# writing its output, as a killed worker would.
EXIT_ON_VARIABLE = "CORVANE_BATCH_EXIT_ON"

_TEMP_LETTERS = string.ascii_letters + string.digits


def convert_partition(jobs: list[Job], mode: str, rate: int, force: bool) -> list[FileResult]:
    """Converts every file of `jobs`; a failure of one never stops the others."""
    return [convert_file(job, mode, rate, force) for job in jobs]


def convert_file(job: Job, mode: str, rate: int, force: bool) -> FileResult:
    if not force and os.path.exists(job.dst):
        return FileResult(job.src, job.dst, "skipped")
    try:
        os.makedirs(os.path.dirname(job.dst) or ".", exist_ok=True)
        if mode == "compress":
            return _compress(job, rate)
        return _decompress(job)
    except corvane.Error as error:
        return failed(job, str(error))
    except OSError as error:
        return failed(job, error.strerror or str(error))
    except MemoryError:
        return failed(job, "not enough memory")
    except Exception as error:  # a fault of ours: report it, keep converting
        return failed(job, f"{type(error).__name__}: {error}")


def _compress(job: Job, rate: int) -> FileResult:
    pixels = corvane.read_bmp(job.src)
    data = corvane.compress(pixels, rate)
    write_atomically(job.dst, data, die_halfway=_exit_requested(job))
    return FileResult(job.src, job.dst, "written", bytes_in=os.path.getsize(job.src),
                      bytes_out=len(data))


def _decompress(job: Job) -> FileResult:
    with open(job.src, "rb") as file:
        data = file.read()
    pixels = corvane.decompress(data)
    if _exit_requested(job):
        os._exit(70)
    corvane.write_bmp(job.dst, pixels)  # replaces the target only when complete
    return FileResult(job.src, job.dst, "written", bytes_in=len(data),
                      bytes_out=os.path.getsize(job.dst))


def write_atomically(path: str, data: bytes, die_halfway: bool = False) -> None:
    """Writes `data` to a temporary file beside `path` and renames it into
    place once it is complete and on disk, so that `path` never holds part of
    a file, whatever happens to the process."""
    folder, name = os.path.split(path)
    temp, fd = _create_temporary(folder or ".", name)
    try:
        with os.fdopen(fd, "wb") as file:
            if die_halfway:
                file.write(data[: len(data) // 2])
                file.flush()
                os._exit(70)
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise


def _create_temporary(folder: str, name: str) -> tuple[str, int]:
    # The same hidden names as the bitmap writer's, ".NAME.XXXXXX", so that a
    # later run recognises what a killed one left.
    while True:
        suffix = "".join(secrets.choice(_TEMP_LETTERS) for _ in range(6))
        temp = os.path.join(folder, f".{name}.{suffix}")
        try:
            return temp, os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue


def _exit_requested(job: Job) -> bool:
    return os.path.basename(job.src) == os.environ.get(EXIT_ON_VARIABLE)
