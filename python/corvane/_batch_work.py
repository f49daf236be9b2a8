"""The work of a batch run, as it runs on the workers: one task converts one
partition of files, each read, coded and written on its own.

Local files go through the extension in one call each (read, code and write
without the GIL, through the program's safe writer); URLs are read and
written through fsspec, with the coding in memory.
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
    """Converts every file of `jobs`; a failure of one never stops the others."""
    return [convert(job.source, job.target, mode, settings, force) for job in jobs]


def convert(source: str, target: str, mode: str, settings: Mapping[str, Any],
            force: bool) -> FileResult:
    """One file; its own failures come back as a failed result, never raised."""
    try:
        if not force and _exists(target):
            return FileResult(source, target, "skipped", "already exists")
        _exit_if_requested(source, target)
        if is_local(source) and is_local(target):
            done = _convert_local(local_path(source), local_path(target), mode, settings, force)
        else:
            done = _convert_through_fsspec(source, target, mode, settings, force)
        return FileResult(source, target, "written", **done)
    except FileExistsError:  # made by another writer since the check
        return FileResult(source, target, "skipped", "already exists")
    except _corvane.Error as error:
        return failure(source, target, str(error))
    except OSError as error:
        return failure(source, target, _os_reason(error))
    except MemoryError:
        return failure(source, target, "not enough memory")
    except Exception as error:  # a fault of ours: report it, keep converting
        return failure(source, target, f"{type(error).__name__}: {error}")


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
                   overwrite: bool) -> dict[str, int]:
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    if mode == "compress":
        return _corvane._compress_file(source, target, overwrite=overwrite, **settings)
    return _corvane._decompress_file(source, target, overwrite=overwrite, **settings)


def _convert_through_fsspec(source: str, target: str, mode: str, settings: Mapping[str, Any],
                            overwrite: bool) -> dict[str, int]:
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
