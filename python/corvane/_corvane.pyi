import os
from typing import Final, Optional, TypedDict, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_BytesLike = Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8]]

__version__: Final[str]
MIN_RATE: Final[int]
MAX_RATE: Final[int]
DEFAULT_RATE: Final[int]
DEFAULT_MAX_PIXELS: Final[int]

class Error(ValueError):
    """A file or image the codec refuses, with the reason in plain words."""

class Info(TypedDict):
    width: int
    height: int
    file_size: int
    coded_bytes: int
    group_lengths: tuple[int, int, int]
    ratio: int
    bpp: float

def compress(pixels: npt.NDArray[np.uint8], rate: Optional[int] = None, *,
             optimize: bool = False, size: Optional[int] = None, bpp: Optional[float] = None,
             max_pixels: int = ...) -> bytes:
    """Compress a 2-D uint8 image (top row first, at least 130 x 130): at a
    factor of 1 to 100 (15 by default), or into at most `size` bytes or `bpp`
    bits per pixel; optimize picks the optimising encoder."""

def decompress(data: _BytesLike, *, max_pixels: int = ...) -> npt.NDArray[np.uint8]:
    """Decompress a whole compressed file into a 2-D uint8 image, top row first."""

def info(data: _BytesLike, *, max_pixels: int = ...) -> Info:
    """Size, group lengths, panel ratio and bits per pixel of a compressed file."""

def decode_bmp(data: _BytesLike, *, max_pixels: int = ...) -> npt.NDArray[np.uint8]:
    """The gray levels of the bytes of a bitmap file, top row first."""

def encode_bmp(pixels: npt.NDArray[np.uint8]) -> bytes:
    """The bytes of an 8-bit gray bitmap file holding a 2-D uint8 image."""

def psnr(a: npt.NDArray[np.uint8], b: npt.NDArray[np.uint8]) -> float:
    """Peak signal-to-noise ratio in dB; inf for identical images."""

def _read_bmp_path(path: _Path, *, max_pixels: int = ...) -> npt.NDArray[np.uint8]: ...
def _write_bmp_path(path: _Path, pixels: npt.NDArray[np.uint8], *,
                    overwrite: bool = True) -> None: ...
_SHAPE_HEAD_BYTES: Final[int]
def _image_shape(head: _BytesLike, *, max_pixels: int = ...) -> tuple[int, int]: ...
def _check_compress_settings(*, rate: Optional[int] = None, optimize: bool = False,
                             size: Optional[int] = None, bpp: Optional[float] = None,
                             max_pixels: int = ...) -> None: ...
def _convert_files(mode: str, sources: list[_Path], targets: list[_Path], *,
                   rate: Optional[int] = None, optimize: bool = False,
                   size: Optional[int] = None, bpp: Optional[float] = None,
                   max_pixels: int = ..., overwrite: bool = False
                   ) -> list[tuple[str, str, int, int, int, int]]: ...
def _write_file(path: _Path, data: _BytesLike, *, overwrite: bool = False) -> None: ...
