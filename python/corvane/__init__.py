"""Corvane: the wavelet codec for 256-level gray fingerprint images, in Python.

Images are 2-D ``numpy.uint8`` arrays, top row first, as numpy and every
imaging library keep them. Compressed files are plain ``bytes``, exactly the
bytes the desktop program and the command-line tool write for the same image
and compression factor.

    >>> import corvane
    >>> pixels = corvane.imread("print.bmp")       # a bitmap or a .WAV file
    >>> data = corvane.compress(pixels, rate=15)
    >>> restored = corvane.decompress(data)
    >>> corvane.psnr(pixels, restored)   # decibels
    >>> corvane.write_bmp("restored.BMP", restored)

Functions:
    compress(pixels, rate=15, *, optimize=False, size=None, bpp=None) -> bytes
    decompress(data) -> numpy.ndarray
    info(data) -> dict
    imread(path_or_file) -> numpy.ndarray
    read_bmp(path_or_file) -> numpy.ndarray
    write_bmp(path_or_file, pixels, *, overwrite=True) -> None
    decode_bmp(data) -> numpy.ndarray
    encode_bmp(pixels) -> bytes
    psnr(a, b) -> float

Readers take ``max_pixels=`` (2**28 by default) and refuse larger images by
their headers, before taking memory for them.

Failures the codec or the file code reports raise ``corvane.Error``, a
``ValueError``, with the reason in plain words; a file that cannot be read or
written raises ``OSError`` with its errno and name; memory running out raises
``MemoryError``. A wrong argument type or dtype raises ``TypeError``, a wrong
shape or a value out of range ``ValueError``, both naming the argument and
before any work is done.

The codec runs without the GIL and keeps no state between calls, so a
thread pool compresses several images at once. For whole collections, on
one machine or a cluster, see ``corvane.dask`` and ``corvane-batch --help``;
``import corvane.pillow`` and ``import corvane.imageio`` teach those
libraries the compressed format.
"""

from ._corvane import (
    DEFAULT_MAX_PIXELS,
    DEFAULT_RATE,
    MAX_RATE,
    MIN_RATE,
    Error,
    __version__,
    compress,
    decode_bmp,
    decompress,
    encode_bmp,
    info,
    psnr,
)
from ._files import imread, read_bmp, write_bmp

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
    "__version__",
    "compress",
    "decode_bmp",
    "decompress",
    "encode_bmp",
    "imread",
    "info",
    "psnr",
    "read_bmp",
    "write_bmp",
]
