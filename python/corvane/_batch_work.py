"""The work of a batch run, as it runs on the workers: one task converts one
partition of files, each read, coded and written on its own.

Local files go through the extension in one call per partition: reading,
coding and writing (through the program's safe writer) without the GIL, the
outputs published on threads of their own while the next file is coded.
URLs are read and written through fsspec, with the coding in memory.
"""

from __future__ import annotations

import os
import posixpath
import secrets
from typing import Any, Mapping

from . import _corvane, compress, decode_bmp, decompress, encode_bmp
from ._batch_files import Job, is_local, local_path
from ._batch_results import FileResult, failure

# Test hook: a worker converting the input of this name dies as a killed
# worker would, leaving the empty hidden temporary that a writer without
# unnamed files would have open at that moment.
EXIT_ON_VARIABLE = "CORVANE_BATCH_EXIT_ON"


def convert_partition(jobs: list[Job], mode: str, settings: Mapping[str, Any],
                      force: bool) -> list[FileResult]:
    """Converts every file of `jobs`; a failure of one never stops the others.
    A result is "written" only once its file is durable under its name."""
    results: list[FileResult | None] = [None] * len(jobs)
    local = [i for i, job in enumerate(jobs) if is_local(job.source) and is_local(job.target)]
    for i, result in zip(local, _convert_local([jobs[i] for i in local], mode, settings, force)):
        results[i] = result
    for i, job in enumerate(jobs):
        if results[i] is None:
            results[i] = _convert_through_fsspec(job.source, job.target, mode, settings, force)
    return results


def convert(source: str, target: str, mode: str, settings: Mapping[str, Any],
            force: bool) -> FileResult:
    """One file; its own failures come back as a failed result, never raised."""
    return convert_partition([Job(source, target)], mode, settings, force)[0]


def _convert_local(jobs: list[Job], mode: str, settings: Mapping[str, Any],
                   force: bool) -> list[FileResult]:
    stop = _victim_index(jobs)
    converting = jobs if stop is None else jobs[:stop]
    results = []
    for folder in {os.path.dirname(local_path(job.target)) or "." for job in converting}:
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError:
            pass  # each file of it then fails with the writer's own reason
    outcomes = _corvane._convert_files(mode, [local_path(j.source) for j in converting],
                                       [local_path(j.target) for j in converting],
                                       overwrite=force, **settings)
    for job, (status, reason, bytes_in, bytes_out, width, height) in zip(converting, outcomes):
        results.append(FileResult(job.source, job.target, status, reason, bytes_in, bytes_out,
                                  width, height))
    if stop is not None:
        _die_writing(jobs[stop].target)
    return results


def _convert_through_fsspec(source: str, target: str, mode: str, settings: Mapping[str, Any],
                            force: bool) -> FileResult:
    try:
        if not force and _exists(target):
            return FileResult(source, target, "skipped", "already exists")
        data = _read(source)
        if mode == "compress":
            pixels = decode_bmp(data, max_pixels=settings["max_pixels"])
            output = compress(pixels, **settings)
        else:
            pixels = decompress(data, **settings)
            output = encode_bmp(pixels)
        _write(target, output, force)
        height, width = pixels.shape
        return FileResult(source, target, "written", "", len(data), len(output), width, height)
    except Exception as error:
        return _outcome(source, target, error)


def _outcome(source: str, target: str, error: BaseException) -> FileResult:
    """What an exception means for the file it was raised for."""
    if isinstance(error, FileExistsError):  # made by another writer since the check
        return FileResult(source, target, "skipped", "already exists")
    if isinstance(error, _corvane.Error):
        return failure(source, target, str(error))
    if isinstance(error, OSError):
        reason = error.strerror or str(error)
        return failure(source, target, reason[:1].lower() + reason[1:])
    if isinstance(error, MemoryError):
        return failure(source, target, "not enough memory")
    # A fault of ours: report it, keep converting.
    return failure(source, target, f"{type(error).__name__}: {error}")


def _filesystem(location: str):
    import fsspec

    return fsspec.core.url_to_fs(location)


def _exists(target: str) -> bool:
    if is_local(target):
        return os.path.lexists(local_path(target))
    fs, path = _filesystem(target)
    return fs.exists(path)


def _read(source: str) -> bytes:
    if is_local(source):
        with open(local_path(source), "rb") as file:
            return file.read()
    fs, path = _filesystem(source)
    return fs.cat_file(path)


def _write(target: str, data: bytes, overwrite: bool) -> None:
    if is_local(target):
        path = local_path(target)
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        _corvane._write_file(path, data, overwrite=overwrite)
        return
    # Object stores have no rename: a store's own put is as whole as it gets,
    # and a check for an existing object the best that can be done.
    fs, path = _filesystem(target)
    fs.makedirs(posixpath.dirname(path), exist_ok=True)
    if not overwrite and fs.exists(path):
        raise FileExistsError(f"{target} already exists")
    fs.pipe_file(path, data)


def _victim_index(jobs: list[Job]) -> int | None:
    victim = os.environ.get(EXIT_ON_VARIABLE)
    if victim is None:
        return None
    return next((i for i, job in enumerate(jobs) if os.path.basename(job.source) == victim), None)


def _die_writing(target: str) -> None:
    folder, name = os.path.split(local_path(target))
    os.makedirs(folder or ".", exist_ok=True)
    open(os.path.join(folder, f".{name}.{secrets.token_hex(3)}"), "wb").close()
    os._exit(70)
