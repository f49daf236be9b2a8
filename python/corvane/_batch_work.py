"""The work of a batch run, as it runs on the workers: one task converts one
partition of files, each read, coded and written on its own.

Local files go through the extension in one call each (read, code and write
without the GIL, through the program's safe writer); URLs are read and
written through fsspec, with the coding in memory.
"""

from __future__ import annotations

import concurrent.futures
import os
import posixpath
import secrets
import threading
from typing import Any, Mapping, Optional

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

    Local outputs are published (made durable and named) on threads of their
    own while the next file is coded, and each folder's names made durable
    once at the end; a result is "written" only once all of that is done.
    """
    pool = _publishing_pool()
    results: list[FileResult] = []
    waiting = []
    for job in jobs:
        result, publication = _convert(job.source, job.target, mode, settings, force,
                                       publish=False)
        if publication is not None:
            waiting.append((len(results), publication, pool.submit(publication.publish)))
        results.append(result)
    folders: dict[str, list[tuple[int, Any]]] = {}
    for index, publication, publishing in waiting:
        error = publishing.exception()
        if error is None:
            folders.setdefault(publication.folder, []).append((index, publication))
        else:
            results[index] = _outcome(results[index].source, results[index].target, error)
    for published in folders.values():
        try:
            published[0][1].sync_folder()
        except OSError as error:
            for index, _ in published:
                results[index] = _outcome(results[index].source, results[index].target, error)
    return results


def convert(source: str, target: str, mode: str, settings: Mapping[str, Any],
            force: bool) -> FileResult:
    """One file; its own failures come back as a failed result, never raised."""
    return _convert(source, target, mode, settings, force, publish=True)[0]


def _convert(source: str, target: str, mode: str, settings: Mapping[str, Any], force: bool,
             publish: bool) -> tuple[FileResult, Any]:
    """The file's result, and the output still to publish when `publish` is
    false and the output is local."""
    try:
        if not force and _exists(target):
            return FileResult(source, target, "skipped", "already exists"), None
        _exit_if_requested(source, target)
        if is_local(source) and is_local(target):
            done = _convert_local(local_path(source), local_path(target), mode, settings, force,
                                  publish)
        else:
            done = _convert_through_fsspec(source, target, mode, settings, force)
        publication = done.pop("publication", None)
        return FileResult(source, target, "written", **done), publication
    except Exception as error:
        return _outcome(source, target, error), None


def _outcome(source: str, target: str, error: BaseException) -> FileResult:
    """What an exception means for the file it was raised for."""
    if isinstance(error, FileExistsError):  # made by another writer since the check
        return FileResult(source, target, "skipped", "already exists")
    if isinstance(error, _corvane.Error):
        return failure(source, target, str(error))
    if isinstance(error, OSError):
        return failure(source, target, _os_reason(error))
    if isinstance(error, MemoryError):
        return failure(source, target, "not enough memory")
    # A fault of ours: report it, keep converting.
    return failure(source, target, f"{type(error).__name__}: {error}")


# Publishing waits on the disk (a sync and a link or rename per file), not on
# the processor: a few threads of each worker process do it while the tasks'
# own threads code the next files.
PUBLISHING_THREADS = 8
_publishers: Optional[concurrent.futures.ThreadPoolExecutor] = None
_publishers_lock = threading.Lock()


def _publishing_pool() -> concurrent.futures.ThreadPoolExecutor:
    global _publishers
    with _publishers_lock:
        if _publishers is None:
            _publishers = concurrent.futures.ThreadPoolExecutor(
                PUBLISHING_THREADS, thread_name_prefix="corvane-publish")
        return _publishers


def _os_reason(error: OSError) -> str:
    reason = error.strerror or str(error)
    return reason[0].lower() + reason[1:] if reason else type(error).__name__


def _exists(target: str) -> bool:
    if is_local(target):
        return os.path.lexists(local_path(target))
    fs, path = _filesystem(target)
    return fs.exists(path)


def _filesystem(location: str):
    import fsspec

    return fsspec.core.url_to_fs(location)


def _convert_local(source: str, target: str, mode: str, settings: Mapping[str, Any],
                   overwrite: bool, publish: bool) -> dict[str, Any]:
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    convert_file = _corvane._compress_file if mode == "compress" else _corvane._decompress_file
    return convert_file(source, target, overwrite=overwrite, publish=publish, **settings)


def _convert_through_fsspec(source: str, target: str, mode: str, settings: Mapping[str, Any],
                            overwrite: bool) -> dict[str, Any]:
    data = _read(source)
    if mode == "compress":
        pixels = decode_bmp(data, max_pixels=settings["max_pixels"])
        output = compress(pixels, **settings)
    else:
        pixels = decompress(data, **settings)
        output = encode_bmp(pixels)
    _write(target, output, overwrite)
    height, width = pixels.shape
    return {"bytes_in": len(data), "bytes_out": len(output), "width": width, "height": height}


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
    # Object stores have no rename: a store's own put is as whole as it gets.
    fs, path = _filesystem(target)
    fs.makedirs(posixpath.dirname(path), exist_ok=True)
    if not overwrite and fs.exists(path):
        raise FileExistsError(f"{target} already exists")
    fs.pipe_file(path, data)


def _exit_if_requested(source: str, target: str) -> None:
    if os.path.basename(source) != os.environ.get(EXIT_ON_VARIABLE) or not is_local(target):
        return
    folder, name = os.path.split(local_path(target))
    os.makedirs(folder or ".", exist_ok=True)
    open(os.path.join(folder, f".{name}.{secrets.token_hex(3)}"), "wb").close()
    os._exit(70)
