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
import time
from typing import Any, Mapping, NamedTuple, Sequence

from . import _corvane, compress, decode_bmp, decompress, encode_bmp
from ._batch_files import Job, is_local, local_path
from ._batch_results import FileResult, failure

# Test hook: a worker converting the input of this name dies as a killed
# worker would, leaving the empty hidden temporary that a writer without
# unnamed files would have open at that moment.
EXIT_ON_VARIABLE = "CORVANE_BATCH_EXIT_ON"

# What became of one file, as a task sends it back: status, reason,
# bytes_in, bytes_out, width, height (the fields of a FileResult after its
# names, which the client already has).
Outcome = tuple[str, str, int, int, int, int]


class TaskDone(NamedTuple):
    """What a task sends back: the seconds it took, and every file's outcome
    in order (bare tuples, cheaper to send than results)."""

    seconds: float
    outcomes: list[Outcome]


def convert_task(sources: Sequence[str], targets: Sequence[str], mode: str,
                 settings: Mapping[str, Any], force: bool) -> TaskDone:
    """A task of a batch run: converts every file, a failure of one never
    stopping the others. An outcome is "written" only once its file is
    durable under its name."""
    started = time.perf_counter()
    outcomes: list[Outcome | None] = [None] * len(sources)
    local = [i for i, (source, target) in enumerate(zip(sources, targets))
             if is_local(source) and is_local(target)]
    converted = _convert_local([sources[i] for i in local], [targets[i] for i in local], mode,
                               settings, force)
    for i, outcome in zip(local, converted):
        outcomes[i] = outcome
    for i, outcome in enumerate(outcomes):
        if outcome is None:
            outcomes[i] = _outcome_of(_convert_through_fsspec(sources[i], targets[i], mode,
                                                              settings, force))
    return TaskDone(time.perf_counter() - started, outcomes)


def convert_partition(jobs: list[Job], mode: str, settings: Mapping[str, Any],
                      force: bool) -> list[FileResult]:
    """Converts every file of `jobs` as convert_task does, into results."""
    _, outcomes = convert_task([j.source for j in jobs], [j.target for j in jobs], mode,
                               settings, force)
    return [FileResult(j.source, j.target, *outcome) for j, outcome in zip(jobs, outcomes)]


def convert(source: str, target: str, mode: str, settings: Mapping[str, Any],
            force: bool) -> FileResult:
    """One file; its own failures come back as a failed result, never raised."""
    return convert_partition([Job(source, target)], mode, settings, force)[0]


def _outcome_of(result: FileResult) -> Outcome:
    return (result.status, result.reason, result.bytes_in, result.bytes_out, result.width,
            result.height)


def _convert_local(sources: list[str], targets: list[str], mode: str,
                   settings: Mapping[str, Any], force: bool) -> list[Outcome]:
    stop = _victim_index(sources)
    converting = len(sources) if stop is None else stop
    for folder in {os.path.dirname(local_path(t)) or "." for t in targets[:converting]}:
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError:
            pass  # each file of it then fails with the writer's own reason
    outcomes = _corvane._convert_files(mode, [local_path(s) for s in sources[:converting]],
                                       [local_path(t) for t in targets[:converting]],
                                       overwrite=force, **settings)
    if stop is not None:
        _die_writing(targets[stop])
    return outcomes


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


def _victim_index(sources: list[str]) -> int | None:
    victim = os.environ.get(EXIT_ON_VARIABLE)
    if victim is None:
        return None
    return next((i for i, source in enumerate(sources) if os.path.basename(source) == victim),
                None)


def _die_writing(target: str) -> None:
    folder, name = os.path.split(local_path(target))
    os.makedirs(folder or ".", exist_ok=True)
    open(os.path.join(folder, f".{name}.{secrets.token_hex(3)}"), "wb").close()
    os._exit(70)
