"""Corvane: the wavelet codec for 256-level gray fingerprint images, in Python.

Images are 2-D ``numpy.uint8`` arrays, top row first, as numpy and every
imaging library keep them. Compressed files are plain ``bytes``, exactly the
bytes the desktop program and the command-line tool write for the same image
and compression factor.

    >>> import corvane
    >>> pixels = corvane.read_bmp("print.bmp")
    >>> data = corvane.compress(pixels, rate=15)
    >>> restored = corvane.decompress(data)
    >>> corvane.psnr(pixels, restored)   # decibels
    >>> corvane.info(data)["ratio"]

Functions:
    compress(pixels, rate=15) -> bytes
    decompress(data, *, max_pixels=2**28) -> numpy.ndarray
    info(data, *, max_pixels=2**28) -> dict
    read_bmp(path) -> numpy.ndarray
    write_bmp(path, pixels) -> None
    psnr(a, b) -> float

Failures the codec or the file code reports raise ``corvane.Error``, a
``ValueError``, with the reason in plain words. A wrong argument type or dtype
raises ``TypeError``, a wrong shape or factor ``ValueError``, both before any
work is done.

The codec runs without the GIL and keeps no state between calls, so a
thread pool compresses several images at once. For whole collections, on
one machine or a cluster, see ``python3 -m corvane.batch --help``.
"""

from ._corvane import (
    DEFAULT_MAX_PIXELS,
    DEFAULT_RATE,
    MAX_RATE,
    MIN_RATE,
    Error,
    compress,
    decompress,
    info,
    psnr,
    read_bmp,
    write_bmp,
)

Error.__module__ = __name__
Error.__doc__ = (
    "A file or image the codec refuses, with the reason in plain words "
    "(a ValueError)."
)

__all__ = [
    "DEFAULT_MAX_PIXELS",
    "DEFAULT_RATE",
    "MAX_RATE",
    "MIN_RATE",
    "Error",
    "compress",
    "decompress",
    "info",
    "psnr",
    "read_bmp",
    "write_bmp",
]
