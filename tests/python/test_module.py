"""The corvane module: the codec over numpy arrays, bitmap files, errors."""

import ast
import errno
import inspect
import io
import os
import random
import struct
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import corvane
from conftest import fnv1a64

RATES = (1, 15, 100)


def stored_rows(path: Path) -> np.ndarray:
    """The pixel rows of an 8-bit bitmap straight from its bytes, top row first."""
    raw = path.read_bytes()
    offset, width, height = struct.unpack_from("<I", raw, 10)[0], *struct.unpack_from("<ii", raw, 18)
    stride = (width + 3) // 4 * 4
    rows = np.frombuffer(raw, np.uint8, count=stride * height, offset=offset)
    return rows.reshape(height, stride)[::-1, :width]


def ramp(height=160, width=200) -> np.ndarray:
    """Dark at the top, bright at the bottom, with texture across."""
    y, x = np.mgrid[0:height, 0:width]
    return ((y * 200 // height) + 20 * np.sin(x / 3.0) + 25).astype(np.uint8)


@pytest.fixture(scope="module")
def prints(fingerprint_paths):
    return {path.name: corvane.read_bmp(path) for path in fingerprint_paths}


def test_read_bmp_gives_the_stored_levels_top_row_first(fingerprint_paths):
    for path in fingerprint_paths:
        pixels = corvane.read_bmp(path)
        assert pixels.dtype == np.uint8 and pixels.flags.c_contiguous
        np.testing.assert_array_equal(pixels, stored_rows(path), err_msg=path.name)


def test_compressed_bytes_match_the_golden_list(prints, golden):
    for (name, rate), digest in golden.items():
        assert fnv1a64(corvane.compress(prints[name], rate)) == digest, (name, rate)


def test_round_trip_keeps_size_and_fidelity_falls_as_the_factor_rises(prints):
    for name, pixels in prints.items():
        fidelity = []
        for rate in RATES:
            restored = corvane.decompress(corvane.compress(pixels, rate))
            assert restored.shape == pixels.shape and restored.dtype == np.uint8
            assert restored.flags.c_contiguous
            fidelity.append(corvane.psnr(pixels, restored))
        assert fidelity == sorted(fidelity, reverse=True), name
        assert fidelity[-1] > 18, name


def test_orientation_survives_the_round_trip():
    pixels = ramp()
    restored = corvane.decompress(corvane.compress(pixels, 1))
    assert restored[:10].mean() < 60 < 180 < restored[-10:].mean()
    assert corvane.psnr(pixels, restored) > 35


def test_any_strides_give_the_same_bytes(prints):
    pixels = prints["neurotech_uareu_012_3_1.bmp"]  # 326 wide: not a multiple of 4
    expected = corvane.compress(pixels)
    bottom_up = np.ascontiguousarray(pixels[::-1])
    wide = np.zeros((pixels.shape[0], pixels.shape[1] * 2), np.uint8)
    wide[:, ::2] = pixels
    views = {
        "rows running upwards in memory": bottom_up[::-1],
        "every other column": wide[:, ::2],
        "column-major": np.asfortranarray(pixels),
        "mirrored twice": pixels[:, ::-1][:, ::-1],
        "read-only": np.frombuffer(pixels.tobytes(), np.uint8).reshape(pixels.shape),
    }
    for label, view in views.items():
        assert corvane.compress(view) == expected, label


def test_info_describes_the_file(prints):
    pixels = prints["fvc2004_db1_101_2.bmp"]
    for rate in RATES:
        data = corvane.compress(pixels, rate)
        info = corvane.info(data)
        height, width = pixels.shape
        coded = len(data) - 1810
        assert (info["width"], info["height"], info["file_size"]) == (width, height, len(data))
        assert info["coded_bytes"] == coded == sum(info["group_lengths"])
        assert all(length > 0 for length in info["group_lengths"])
        assert info["ratio"] == (width * height + coded // 2) // coded
        assert info["bpp"] == pytest.approx(8 * len(data) / (width * height))
        # The second count section starts right after the first group.
        second = 786 + info["group_lengths"][0]
        assert data[second:second + 2] == b"\xa6\xff"


def test_bytes_like_inputs_decode_alike(prints):
    data = corvane.compress(prints["fvc2002_db3_101_2.bmp"])
    expected = corvane.decompress(data)
    for label, like in {"bytearray": bytearray(data), "memoryview": memoryview(data),
                        "numpy": np.frombuffer(data, np.uint8)}.items():
        np.testing.assert_array_equal(corvane.decompress(like), expected, err_msg=label)


def test_write_bmp_writes_what_the_desktop_saves(tmp_path, prints):
    for name in ("fvc2002_db3_101_2.bmp", "neurotech_uareu_012_3_1.bmp"):
        pixels = corvane.decompress(corvane.compress(prints[name]))
        height, width = pixels.shape
        stride = (width + 3) // 4 * 4
        path = tmp_path / name
        corvane.write_bmp(path, pixels)
        raw = path.read_bytes()
        assert len(raw) == 1078 + stride * height
        assert raw[:2] == b"BM"
        assert struct.unpack_from("<IHHI", raw, 2) == (len(raw), 0, 0, 1078)
        assert struct.unpack_from("<IiiHHIIiiII", raw, 14) == (
            40, width, height, 1, 8, 0, stride * height, 0, 0, 256, 0)
        assert raw[54 + 4 * 200:54 + 4 * 201] == bytes([200, 200, 200, 0])
        rows = np.frombuffer(raw, np.uint8, offset=1078).reshape(height, stride)
        assert not rows[:, width:].any(), "row padding is zero"
        np.testing.assert_array_equal(corvane.read_bmp(path), pixels)


def test_write_bmp_replaces_a_file_only_when_it_can(tmp_path):
    target = tmp_path / "print.BMP"
    target.write_bytes(b"old")
    corvane.write_bmp(str(target), ramp())
    np.testing.assert_array_equal(corvane.read_bmp(target), ramp())
    missing = tmp_path / "missing" / "print.BMP"
    with pytest.raises(FileNotFoundError) as raised:
        corvane.write_bmp(missing, ramp())
    assert raised.value.errno == errno.ENOENT and raised.value.filename == missing
    assert sorted(p.name for p in tmp_path.iterdir()) == ["print.BMP"]


def test_images_travel_through_paths_and_file_objects_alike(tmp_path, fingerprint_paths):
    source = fingerprint_paths[0]
    expected = corvane.read_bmp(source)
    bitmap = corvane.encode_bmp(expected)
    compressed = corvane.compress(expected)
    (tmp_path / "print.bin").write_bytes(compressed)  # told by content, not name
    readers = {
        "str": lambda read: read(str(source)),
        "bytes": lambda read: read(os.fsencode(source)),
        "Path": lambda read: read(source),
        "open file": lambda read: read(open(source, "rb")),
        "BytesIO": lambda read: read(io.BytesIO(source.read_bytes())),
    }
    for label, call in readers.items():
        np.testing.assert_array_equal(call(corvane.read_bmp), expected, err_msg=label)
        np.testing.assert_array_equal(call(corvane.imread), expected, err_msg=label)
    np.testing.assert_array_equal(corvane.imread(tmp_path / "print.bin"),
                                  corvane.decompress(compressed))
    np.testing.assert_array_equal(corvane.imread(io.BytesIO(compressed)),
                                  corvane.decompress(compressed))
    np.testing.assert_array_equal(corvane.decode_bmp(bitmap), expected)

    # Every way of writing gives the bytes encode_bmp gives.
    corvane.write_bmp(tmp_path / "path.BMP", expected)
    with open(tmp_path / "file.BMP", "wb") as file:
        corvane.write_bmp(file, expected)
    memory = io.BytesIO()
    corvane.write_bmp(memory, expected)
    assert (tmp_path / "path.BMP").read_bytes() == (tmp_path / "file.BMP").read_bytes() == \
        memory.getvalue() == bitmap


def test_file_faults_raise_oserror_with_errno_and_name(tmp_path):
    (tmp_path / "plain").write_bytes(b"x")
    with pytest.raises(NotADirectoryError) as raised:
        corvane.write_bmp(tmp_path / "plain" / "x.BMP", ramp())
    assert raised.value.filename == tmp_path / "plain" / "x.BMP"
    for reader in (corvane.read_bmp, corvane.imread):
        with pytest.raises(FileNotFoundError) as raised:
            reader(tmp_path / "absent.bmp")
        assert raised.value.filename in (tmp_path / "absent.bmp", str(tmp_path / "absent.bmp"))
    with open("/dev/full", "wb") as full, pytest.raises(OSError) as raised:
        corvane.write_bmp(full, ramp())
    assert raised.value.errno == errno.ENOSPC
    with pytest.raises(TypeError, match="binary mode"):
        corvane.read_bmp(open(__file__))
    with pytest.raises(corvane.Error, match="neither a bitmap nor a compressed image file"):
        corvane.imread(io.BytesIO(b"GIF89a"))


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's shadow memory does not fit an address space limit")
def test_memory_running_out_is_a_memory_error():
    # A process limited to about what it has: the codec's working block for
    # a large image cannot be had, and nothing else breaks.
    script = """
import resource, numpy, corvane
image = numpy.zeros((8000, 8000), numpy.uint8)
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (96 << 20), resource.RLIM_INFINITY))
try:
    corvane.compress(image)
except MemoryError as error:
    print("MemoryError", error)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120)
    assert run.stdout.startswith("MemoryError not enough memory"), run.stdout + run.stderr


def test_psnr():
    a = np.full((4, 4), 100, np.uint8)
    b = a.copy()
    b[0, 0] = 104  # mean squared difference 1
    assert corvane.psnr(a, a) == float("inf")
    assert corvane.psnr(a, b) == pytest.approx(20 * np.log10(255))
    # Views in another memory order are compared pixel for pixel all the same.
    image = ramp()
    assert corvane.psnr(image, np.asfortranarray(image)) == float("inf")
    assert corvane.psnr(image, image[::-1]) < 20
    with pytest.raises(ValueError, match="same shape"):
        corvane.psnr(a, a[:3])


ARGUMENT_FAULTS = [
    # call, exception, words in the message
    (lambda: corvane.compress([[0] * 200] * 200), TypeError, "numpy.uint8 array, not list"),
    (lambda: corvane.compress(np.zeros((200, 200))), TypeError, "not float64"),
    (lambda: corvane.compress(np.zeros((200, 200), np.int8)), TypeError, "not int8"),
    (lambda: corvane.compress(np.zeros((200, 200, 3), np.uint8)), ValueError, "not 3-D"),
    (lambda: corvane.compress(np.zeros(40000, np.uint8)), ValueError, "not 1-D"),
    (lambda: corvane.compress(ramp(), 0), ValueError, "from 1 to 100, not 0"),
    (lambda: corvane.compress(ramp(), 101), ValueError, "not 101"),
    (lambda: corvane.compress(ramp(), "15"), TypeError, ""),
    (lambda: corvane.compress(ramp(), 15.0), TypeError, ""),
    (lambda: corvane.decompress("text"), TypeError, "bytes-like, not str"),
    (lambda: corvane.decompress(memoryview(bytes(4000))[::2]), TypeError, "contiguous"),
    (lambda: corvane.info(None), TypeError, "bytes-like, not NoneType"),
    (lambda: corvane.write_bmp("x.bmp", np.zeros((0, 5), np.uint8)), ValueError, "one pixel"),
    (lambda: corvane.write_bmp("x.bmp", np.zeros((2, 70000), np.uint8)), ValueError, "65535"),
    (lambda: corvane.write_bmp("x.bmp", np.zeros((5, 5), np.uint16)), TypeError, "uint16"),
    # Numbers: whole numbers in range, never a bool standing for 0 or 1.
    (lambda: corvane.compress(ramp(), True), TypeError, "rate must be an int, not bool"),
    (lambda: corvane.compress(ramp(), 2**64), ValueError, "rate must be from 1 to 100"),
    (lambda: corvane.compress(ramp(), -2**70), ValueError, "rate must be from 1 to 100"),
    (lambda: corvane.decompress(b"", max_pixels=-1), ValueError, "max_pixels must be from 1"),
    (lambda: corvane.decompress(b"", max_pixels=2**64), ValueError, "max_pixels"),
    (lambda: corvane.info(b"", max_pixels=1.5), TypeError, "max_pixels must be an int"),
    (lambda: corvane.read_bmp("x.bmp", max_pixels=0), ValueError, "max_pixels"),
    (lambda: corvane.compress(ramp(), size=0), ValueError, "size must be from 1"),
    (lambda: corvane.compress(ramp(), size=False), TypeError, "size must be an int, not bool"),
    (lambda: corvane.compress(ramp(), bpp=0), ValueError, "bpp must be above 0"),
    (lambda: corvane.compress(ramp(), bpp=float("nan")), ValueError, "bpp must be above 0"),
    (lambda: corvane.compress(ramp(), bpp=65), ValueError, "at most 64"),
    (lambda: corvane.compress(ramp(), bpp="1"), TypeError, "bpp must be a number"),
    (lambda: corvane.compress(ramp(), optimize="no"), TypeError, "optimize must be True or"),
    (lambda: corvane.compress(ramp(), 15, size=3000), ValueError, "rate and size exclude"),
    (lambda: corvane.compress(ramp(), size=3000, bpp=1), ValueError, "size and bpp exclude"),
    (lambda: corvane.write_bmp("x.bmp", ramp(), overwrite=1), TypeError, "overwrite must be"),
    # Paths: a null byte never stands for a shorter path.
    (lambda: corvane.read_bmp(__file__ + "\0x"), ValueError, "embedded null byte"),
    (lambda: corvane.imread(__file__ + "\0x"), ValueError, "embedded null byte"),
    (lambda: corvane.write_bmp("x.bmp\0y", ramp()), ValueError, "embedded null byte"),
    (lambda: corvane.read_bmp(7), TypeError, "path or a binary file object, not int"),
    (lambda: corvane.write_bmp(None, ramp()), TypeError, "path or a binary file object"),
]


@pytest.mark.parametrize("call, error, words", ARGUMENT_FAULTS)
def test_argument_faults_are_caught_before_any_work(call, error, words):
    with pytest.raises(error, match=words) as raised:
        call()
    assert not isinstance(raised.value, corvane.Error)


def test_images_outside_the_codecs_domain_raise_its_reason():
    cases = {(129, 400): "smaller than 130 x 130", (400, 129): "smaller than 130 x 130",
             (130, 65536): "too large"}
    for shape, words in cases.items():
        with pytest.raises(corvane.Error, match=words):
            corvane.compress(np.zeros(shape, np.uint8))
    assert len(corvane.compress(np.zeros((130, 130), np.uint8))) > 1810
    assert issubclass(corvane.Error, ValueError)


def test_data_that_is_no_sound_compressed_file_raises_its_reason(fingerprint_paths):
    data = corvane.compress(ramp())
    cases = {
        "empty": (b"", "cut short"),
        "a few other bytes": (b"hello", "not a compressed file"),
        "the marker alone": (data[:2], "cut short"),
        "header only": (data[:14], "cut short"),
        "cut in the tables": (data[:600], "cut short"),
        "cut in the coded data": (data[:len(data) - 40], "cut short|damaged"),
        "a bitmap": (fingerprint_paths[0].read_bytes(), "not a compressed file"),
        "too small": (data[:6] + struct.pack("<HH", 100, 100) + data[10:], "smaller than 130"),
    }
    for label, (damaged, words) in cases.items():
        for call in (corvane.decompress, corvane.info):
            with pytest.raises(corvane.Error, match=words):
                call(damaged)
    with pytest.raises(corvane.Error, match="too large"):
        corvane.decompress(data, max_pixels=160 * 200 - 1)


def test_random_damage_never_crashes():
    data = corvane.compress(ramp(), 15)
    noise = random.Random(7)
    outcomes = set()
    for _ in range(300):
        damaged = bytearray(data)
        for _ in range(noise.randint(1, 8)):
            damaged[noise.randrange(14, len(damaged))] = noise.randrange(256)
        try:
            assert corvane.decompress(damaged).shape == (160, 200)
            outcomes.add("decoded")
        except corvane.Error as error:
            outcomes.add(str(error))
    assert "compressed data damaged" in outcomes


def test_bitmap_faults(fingerprint_paths):
    with pytest.raises(FileNotFoundError):
        corvane.read_bmp("/nonexistent/print.bmp")
    with pytest.raises(IsADirectoryError):
        corvane.read_bmp(Path(__file__).parent)
    with pytest.raises(corvane.Error, match="not a BMP file"):
        corvane.read_bmp(__file__)
    bitmap = fingerprint_paths[0].read_bytes()
    for data, words in ((b"GIF89a" + bytes(60), "not a BMP file"), (b"hello", "too short"),
                        (bitmap[:20], "cut short"),
                        (bitmap[:-100], "cut short")):
        for reader in (corvane.decode_bmp, lambda d: corvane.read_bmp(io.BytesIO(d))):
            with pytest.raises(corvane.Error, match=words):
                reader(data)
    with pytest.raises(corvane.Error, match="too large"):
        corvane.decode_bmp(bitmap, max_pixels=1000)


def test_threads_code_images_at_once_with_the_same_results(prints):
    images = list(prints.values()) * 4
    serial = [corvane.compress(image) for image in images]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(corvane.compress, images)) == serial
        for restored, data in zip(pool.map(corvane.decompress, serial), serial):
            np.testing.assert_array_equal(restored, corvane.decompress(data))


@pytest.mark.parametrize("call", ["compress", "decompress", "info"])
def test_the_codec_gives_up_the_gil(call):
    image = ramp()
    data = corvane.compress(image)
    work = {"compress": lambda: corvane.compress(image), "decompress": lambda: corvane.decompress(data),
            "info": lambda: corvane.info(data)}[call]
    # With forced switches between threads all but switched off, a waiting
    # thread gets the GIL only when the holder gives it up. If the codec did
    # not, the other thread would run only once the main one waits in join(),
    # after the work is done.
    woken, done = threading.Event(), threading.Event()
    seen_done = []
    other = threading.Thread(target=lambda: (woken.wait(), seen_done.append(done.is_set())))
    other.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        woken.set()
        # Calls for up to ten seconds: on a loaded machine the woken thread may
        # not be scheduled within one call's window, and another thread of the
        # process (a leftover of a Dask test, say) may take the GIL first.
        deadline = time.monotonic() + 10
        while not seen_done and time.monotonic() < deadline:
            work()
        done.set()
        other.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_done == [False]


def test_every_public_name_is_typed():
    # The extension's names through its stub, the Python ones by annotations.
    stub = ast.parse(Path(corvane.__file__).with_name("_corvane.pyi").read_text())
    declared = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef,
                                                                     ast.ClassDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    for name in corvane.__all__:
        if name not in declared:
            signature = inspect.signature(getattr(corvane, name))
            assert signature.return_annotation is not inspect.Signature.empty, name
            assert all(p.annotation is not p.empty for p in signature.parameters.values()), name
    assert Path(corvane.__file__).with_name("py.typed").exists()


CLI = os.environ.get("CORVANE_CLI")


@pytest.mark.skipif(not CLI, reason="the build has no corvane-cli")
def test_the_command_line_tool_writes_the_same_bytes(tmp_path, fingerprint_paths, prints):
    for rate in RATES:
        out_dir = tmp_path / f"rate{rate}"
        run = subprocess.run([CLI, "compress", "--quiet", "--rate", str(rate), "--out-dir",
                              out_dir, *fingerprint_paths], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        for name, pixels in prints.items():
            written = (out_dir / name).with_suffix(".WAV").read_bytes()
            assert written == corvane.compress(pixels, rate), (name, rate)

    compressed = sorted((tmp_path / "rate15").glob("*.WAV"))
    run = subprocess.run([CLI, "decompress", "--quiet", "--out-dir", tmp_path / "bmp",
                          *compressed], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    for path in compressed:
        corvane.write_bmp(tmp_path / "mine.BMP", corvane.decompress(path.read_bytes()))
        assert (tmp_path / "bmp" / path.name).with_suffix(".BMP").read_bytes() == \
            (tmp_path / "mine.BMP").read_bytes(), path.name


CLI_COMPRESS_OPTIONS = [
    # the command-line tool's options, and compress()'s for the same
    (["--optimize"], {"optimize": True}),
    (["--rate", "60", "--optimize"], {"rate": 60, "optimize": True}),
    (["--size", "9000"], {"size": 9000}),
    (["--size", "9000", "--optimize"], {"size": 9000, "optimize": True}),
    (["--bpp", "0.4"], {"bpp": 0.4}),
]


@pytest.mark.skipif(not CLI, reason="the build has no corvane-cli")
@pytest.mark.parametrize("flags, keywords", CLI_COMPRESS_OPTIONS)
def test_compress_options_match_the_command_line_tool(tmp_path, fingerprint_paths, flags,
                                                      keywords):
    path = fingerprint_paths[0]
    run = subprocess.run([CLI, "compress", "--quiet", *flags, "-o", tmp_path / "cli.WAV", path],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert corvane.compress(corvane.read_bmp(path), **keywords) == \
        (tmp_path / "cli.WAV").read_bytes()


def test_size_targets_and_the_optimiser(prints):
    pixels = prints["fvc2002_db1_101_1.bmp"]
    plain = corvane.compress(pixels, 15)
    optimized = corvane.compress(pixels, 15, optimize=True)
    assert len(optimized) <= len(plain)
    assert corvane.psnr(pixels, corvane.decompress(optimized)) > \
        corvane.psnr(pixels, corvane.decompress(plain))
    for target in (4000, 9000, 30000):
        for optimize in (False, True):
            data = corvane.compress(pixels, size=target, optimize=optimize)
            assert target * 0.98 <= len(data) <= target, (target, optimize)
    height, width = pixels.shape
    assert len(corvane.compress(pixels, bpp=0.5)) <= width * height * 0.5 / 8
    with pytest.raises(corvane.Error, match="below the 1810 bytes"):
        corvane.compress(pixels, size=1000)
