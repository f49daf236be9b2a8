"""Pillow learns the compressed format once this module is imported.

    >>> import corvane.pillow
    >>> from PIL import Image
    >>> image = Image.open("print.WAV")         # mode "L", any name or extension
    >>> image.save("copy.WAV", quality=90)      # or rate=, size=, bpp=, optimize=

Files are recognised by their first bytes (A0 FF), so `Image.open` needs no
hint; `save` picks the format from the ".wav" extension (any letter case) or
from ``format="CORVANE"``. Save options, as `corvane.compress` takes them:

- ``quality``: 1 (smallest) to 100 (finest), Pillow's usual sense; it stands
  for the compression factor ``101 - quality`` (the default, factor 15, is
  quality 86);
- ``rate``: the compression factor itself, 1 (finest) to 100 (smallest);
- ``size`` / ``bpp``: the largest file wanted, in bytes or bits per pixel;
- ``optimize``: the optimising encoder.

Only "L" (8-bit gray) images are written: convert others first with
``image.convert("L")``. Opening reads the header; the pixels are decoded when
Pillow first needs them. Pillow opens a file it saves to itself, truncating
an existing one before the image is coded; ``corvane.compress`` and a write
of your own keep the old file until the new one is whole.
"""

from __future__ import annotations

from typing import IO

import numpy as np
from PIL import Image, ImageFile

from . import _corvane, compress, decompress
from ._plugin_options import compress_options

FORMAT = "CORVANE"
DESCRIPTION = "Corvane wavelet-compressed gray image"
EXTENSION = ".wav"
MIME = "image/x-corvane"
DECODER = "corvane"


def _accept(prefix: bytes) -> bool:
    return prefix[:2] == b"\xa0\xff"


class CorvaneImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = DESCRIPTION

    def _open(self) -> None:
        head = self.fp.read(_corvane._SHAPE_HEAD_BYTES)
        if not _accept(head):
            raise SyntaxError("not a compressed file")
        try:
            height, width = _corvane._image_shape(head)
        except _corvane.Error as error:
            raise SyntaxError(str(error)) from None  # Pillow's "cannot identify" path
        if isinstance(getattr(ImageFile.ImageFile, "mode", None), property):
            self._mode = "L"  # newer Pillow keeps the mode behind a read-only property
        else:
            self.mode = "L"
        self._size = (width, height)
        self.tile = [(DECODER, (0, 0, width, height), 0, None)]


class _Decoder(ImageFile.PyDecoder):
    # The codec takes the whole file at once.
    _pulls_fd = True

    def decode(self, buffer: bytes) -> tuple[int, int]:
        pixels = decompress(self.fd.read())
        self.set_as_raw(pixels.tobytes())
        return -1, 0


def _save(image: Image.Image, fp: IO[bytes], filename: str | bytes) -> None:
    if image.mode != "L":
        raise OSError(f"cannot write mode {image.mode} as {FORMAT}; convert it to L first")
    fp.write(compress(np.asarray(image), **compress_options(image.encoderinfo)))


Image.register_open(FORMAT, CorvaneImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, EXTENSION)
Image.register_mime(FORMAT, MIME)
Image.register_decoder(DECODER, _Decoder)
