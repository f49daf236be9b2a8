"""imageio learns the compressed format once this module is imported.

    >>> import corvane.imageio
    >>> import imageio
    >>> pixels = imageio.imread("print.WAV")             # 2-D uint8, top row first
    >>> imageio.imwrite("copy.WAV", pixels, quality=90)  # or rate=, size=, bpp=, optimize=

Files are recognised by their first bytes (A0 FF) whatever their name;
writing picks the format from the ".wav" extension (any letter case) or from
``format="CORVANE"``. The write options are the Pillow plugin's (see
corvane.pillow): ``quality`` 1 to 100 (finest), or the factor ``rate``, or a
``size`` or ``bpp`` target, and ``optimize``. Only 2-D uint8 images (gray
levels) are written.

This is a format of imageio's classic interface (imageio.imread, imwrite,
get_reader), the one Debian 12's imageio has.
"""

from __future__ import annotations

from typing import Any

import imageio
import numpy as np
from imageio.core import Format

from . import compress, decompress
from ._plugin_options import compress_options

NAME = "CORVANE"
DESCRIPTION = "Corvane wavelet-compressed gray image"
EXTENSIONS = ".wav"
MODES = "i"  # single images


def _is_compressed(first_bytes: bytes) -> bool:
    return first_bytes[:2] == b"\xa0\xff"


class CorvaneFormat(Format):
    """Corvane wavelet-compressed gray images (.WAV).

    Parameters for saving
    ---------------------
    quality : int
        1 (smallest) to 100 (finest); stands for the factor 101 - quality.
    rate : int
        The compression factor, 1 (finest) to 100 (smallest); 15 by default.
    size, bpp : int, float
        The largest file wanted, in bytes or bits per pixel.
    optimize : bool
        The optimising encoder: a better picture in the same bytes, slower.
    """

    def _can_read(self, request: Any) -> bool:
        return request.mode[1] in self.modes + "?" and _is_compressed(request.firstbytes)

    def _can_write(self, request: Any) -> bool:
        return request.mode[1] in self.modes + "?" and request.extension in self.extensions

    class Reader(Format.Reader):
        def _open(self) -> None:
            self._pixels: np.ndarray | None = None

        def _close(self) -> None:
            pass

        def _get_length(self) -> int:
            return 1

        def _get_data(self, index: int) -> tuple[np.ndarray, dict]:
            if index != 0:
                raise IndexError(f"a compressed file holds one image, not image {index}")
            if self._pixels is None:
                self._pixels = decompress(self.request.get_file().read())
            return self._pixels, {}

        def _get_meta_data(self, index: int | None) -> dict:
            return {}

    class Writer(Format.Writer):
        def _open(self, **options: Any) -> None:
            self._options = compress_options(options)
            self._written = False

        def _close(self) -> None:
            pass

        def _append_data(self, image: np.ndarray, meta: dict) -> None:
            if self._written:
                raise RuntimeError("a compressed file holds one image")
            self.request.get_file().write(compress(np.asarray(image), **self._options))
            self._written = True

        def set_meta_data(self, meta: dict) -> None:
            pass  # the format keeps none


imageio.formats.add_format(CorvaneFormat(NAME, DESCRIPTION, EXTENSIONS, MODES), overwrite=True)
