import os
from typing import Final, TypedDict, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_BytesLike = Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8]]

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

def compress(pixels: npt.NDArray[np.uint8], rate: int = 15, *, optimize: bool = False) -> bytes:
    """Compress a 2-D uint8 image (top row first, at least 130 x 130) at factor 1 to 100.

    optimize: the optimising encoder, a better picture in no more bytes."""

def decompress(data: _BytesLike, *, max_pixels: int = ...) -> npt.NDArray[np.uint8]:
    """Decompress a whole compressed file into a 2-D uint8 image, top row first."""

def info(data: _BytesLike, *, max_pixels: int = ...) -> Info:
    """Size, group lengths, panel ratio and bits per pixel of a compressed file."""

def read_bmp(path: _Path) -> npt.NDArray[np.uint8]:
    """Read a bitmap file as 8-bit gray levels, top row first."""

def write_bmp(path: _Path, pixels: npt.NDArray[np.uint8]) -> None:
    """Write a 2-D uint8 image as an 8-bit gray bitmap, replacing `path` atomically."""

def psnr(a: npt.NDArray[np.uint8], b: npt.NDArray[np.uint8]) -> float:
    """Peak signal-to-noise ratio in dB; inf for identical images."""
