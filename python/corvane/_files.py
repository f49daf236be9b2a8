"""Images in files: paths (str, bytes, os.PathLike) or binary file objects.

Paths go straight to the extension, which reads through the program's own
reader and writes through its safe writer; file objects are read or written
whole, in memory, as Python's own file functions do.
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, BinaryIO, Union

if TYPE_CHECKING:  # numpy.typing costs every start of the batch command 8 ms
    import numpy as np
    import numpy.typing as npt

from ._corvane import (
    DEFAULT_MAX_PIXELS,
    Error,
    _read_bmp_path,
    _write_bmp_path,
    decode_bmp,
    decompress,
    encode_bmp,
)

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[PathLike, BinaryIO]

BITMAP_MARK = b"BM"
COMPRESSED_MARK = b"\xa0\xff"


def _is_path(value: object) -> bool:
    return isinstance(value, (str, bytes, os.PathLike))


def _read_whole(file: BinaryIO, name: str) -> bytes:
    data = file.read()
    if isinstance(data, str):
        raise TypeError(f"{name} must be opened in binary mode ('rb'), not text mode")
    if data is None:
        raise BlockingIOError(f"{name} has no data ready (a non-blocking file)")
    return data


def _write_whole(file: BinaryIO, data: bytes, name: str) -> None:
    view = memoryview(data)
    while view:
        written = file.write(view)
        if written is None:
            raise BlockingIOError(f"{name} cannot take data now (a non-blocking file)")
        view = view[written:]
    flush = getattr(file, "flush", None)
    if flush is not None:
        flush()  # a full disk shows here, not later when the caller closes it


def _check_source(source: object, name: str) -> None:
    if not _is_path(source) and not hasattr(source, "read"):
        raise TypeError(f"{name} must be a path or a binary file object, "
                        f"not {type(source).__name__}")


def read_bmp(source: Source, *, max_pixels: int = DEFAULT_MAX_PIXELS) -> npt.NDArray[np.uint8]:
    """Read a bitmap (.BMP) file as the gray levels the codec codes.

    source: a path or a binary file object (open(..., "rb"), io.BytesIO).
    Any depth the program reads (1 to 32 bits, palettes, bit fields, top-down
    rows) becomes 8-bit gray levels, (299 R + 587 G + 114 B + 500) / 1000.
    Images of more than max_pixels pixels are refused by their headers.

    Returns a 2-D numpy.uint8 array, top row first. Raises OSError (with errno
    and file name) when the file cannot be read and corvane.Error when it is
    not a bitmap this program reads.
    """
    _check_source(source, "source")
    if _is_path(source):
        return _read_bmp_path(source, max_pixels=max_pixels)
    return decode_bmp(_read_whole(source, "source"), max_pixels=max_pixels)


def write_bmp(target: Source, pixels: npt.NDArray[np.uint8], *, overwrite: bool = True) -> None:
    """Write a 2-D numpy.uint8 array (top row first) as an 8-bit gray bitmap.

    target: a path or a binary file object open for writing.

    A path is written through a temporary file beside it that takes its name
    only once complete and on disk: a failed or interrupted write leaves an
    existing file as it was, and nothing beside it. An existing regular file
    is replaced, keeping its permissions (a symbolic link has the file it
    names replaced); with overwrite=False it is refused with FileExistsError,
    atomically, so of two writers only one can create the file. A folder,
    device, FIFO or socket is never replaced. Raises OSError with errno and
    file name when the file cannot be written.
    """
    if _is_path(target):
        _write_bmp_path(target, pixels, overwrite=overwrite)
    elif hasattr(target, "write"):
        _write_whole(target, encode_bmp(pixels), "target")
    else:
        raise TypeError(f"target must be a path or a binary file object, "
                        f"not {type(target).__name__}")


def imread(source: Source, *, max_pixels: int = DEFAULT_MAX_PIXELS) -> npt.NDArray[np.uint8]:
    """The pixels of a bitmap or of a compressed file, told apart by content.

    source: a path or a binary file object. A file starting with "BM" is read
    as read_bmp() reads it, one starting with the bytes A0 FF is decompressed;
    the name's extension plays no part.

    Returns a 2-D numpy.uint8 array, top row first. Raises OSError when the
    file cannot be read and corvane.Error for anything else.
    """
    _check_source(source, "source")
    if _is_path(source):
        with open(source, "rb") as file:
            data = file.read()
    else:
        data = _read_whole(source, "source")
    if data[:2] == BITMAP_MARK:
        return decode_bmp(data, max_pixels=max_pixels)
    if data[:2] == COMPRESSED_MARK:
        return decompress(data, max_pixels=max_pixels)
    raise Error("neither a bitmap nor a compressed image file")
