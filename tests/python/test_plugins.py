"""The compressed format through Pillow's and imageio's own interfaces."""

import io

import numpy as np
import pytest

import corvane

PIL = pytest.importorskip("PIL")
from PIL import Image, UnidentifiedImageError  # noqa: E402

import corvane.pillow  # noqa: E402,F401  (registers the format)

SAVE_OPTIONS = [
    # the plugins' save options, and compress()'s keywords for the same file
    ({}, {}),
    ({"quality": 86}, {"rate": 15}),
    ({"quality": 100}, {"rate": 1}),
    ({"quality": 1}, {"rate": 100}),
    ({"rate": 40, "optimize": True}, {"rate": 40, "optimize": True}),
    ({"size": 6000}, {"size": 6000}),
    ({"bpp": 0.5, "optimize": True}, {"bpp": 0.5, "optimize": True}),
]


@pytest.fixture(scope="module")
def pixels(fingerprint_paths):
    return corvane.read_bmp(fingerprint_paths[2])


def test_pillow_opens_compressed_files_by_content(tmp_path, pixels):
    data = corvane.compress(pixels)
    (tmp_path / "print.dat").write_bytes(data)  # no telling extension
    for source in (tmp_path / "print.dat", io.BytesIO(data)):
        with Image.open(source) as image:
            assert (image.format, image.mode, image.size) == ("CORVANE", "L", pixels.shape[::-1])
            np.testing.assert_array_equal(np.asarray(image), corvane.decompress(data))
    for junk in (b"\xa0\xff" + bytes(20), b"\xa0\xff" + data[2:6] + bytes(8), b"hello"):
        with pytest.raises(UnidentifiedImageError):
            Image.open(io.BytesIO(junk))


@pytest.mark.parametrize("options, keywords", SAVE_OPTIONS)
def test_pillow_saves_what_compress_writes(tmp_path, pixels, options, keywords):
    expected = corvane.compress(pixels, **keywords)
    image = Image.fromarray(pixels)
    image.save(tmp_path / "print.WAV", **options)  # by the extension, any letter case
    memory = io.BytesIO()
    image.save(memory, format="CORVANE", **options)
    assert (tmp_path / "print.WAV").read_bytes() == memory.getvalue() == expected


def test_pillow_refuses_what_the_format_cannot_hold(tmp_path, pixels):
    image = Image.fromarray(pixels)
    with pytest.raises(OSError, match="cannot write mode RGB"):
        image.convert("RGB").save(tmp_path / "colour.WAV")
    for options, words in (({"quality": 0}, "quality must be"), ({"quality": 50, "rate": 5},
                                                                  "quality or rate")):
        with pytest.raises(ValueError, match=words):
            image.save(io.BytesIO(), format="CORVANE", **options)
    with pytest.raises(corvane.Error, match="smaller than 130"):
        image.crop((0, 0, 100, 100)).save(io.BytesIO(), format="CORVANE")


# imageio 2.4 looks its own plugins up with an importlib call Python deprecates.
@pytest.mark.filterwarnings("ignore:Deprecated since Python 3.4:DeprecationWarning")
def test_imageio_reads_and_writes_the_format(tmp_path, pixels):
    imageio = pytest.importorskip("imageio")
    import corvane.imageio  # noqa: F401

    for options, keywords in SAVE_OPTIONS[:3] + SAVE_OPTIONS[-1:]:
        imageio.imwrite(tmp_path / "print.wav", pixels, **options)
        assert (tmp_path / "print.wav").read_bytes() == corvane.compress(pixels, **keywords)
    data = corvane.compress(pixels)
    (tmp_path / "print.bin").write_bytes(data)
    expected = corvane.decompress(data)
    for source in (tmp_path / "print.bin", data):  # found by content, or bytes given
        read = imageio.imread(source)
        assert read.dtype == np.uint8
        np.testing.assert_array_equal(read, expected)
    memory = io.BytesIO()
    imageio.imwrite(memory, pixels, format="CORVANE", rate=60)
    assert memory.getvalue() == corvane.compress(pixels, 60)
