"""Shared data for the tests of the Python module: the real fingerprints and
the golden hashes of their compressed files."""

import os
import shutil
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent.parent
FINGERPRINTS = Path(os.environ.get("CORVANE_FINGERPRINTS", TESTS / "data" / "fingerprints"))
GOLDEN = TESTS / "data" / "golden" / "compressed.txt"


def fnv1a64(data: bytes) -> int:
    """FNV-1a, 64 bits, as the golden list holds it."""
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def read_golden() -> dict[tuple[str, int], int]:
    golden = {}
    for line in GOLDEN.read_text().splitlines():
        if line and not line.startswith("#"):
            name, rate, digest = line.split()
            golden[name, int(rate)] = int(digest, 16)
    return golden


@pytest.fixture(scope="session")
def golden() -> dict[tuple[str, int], int]:
    return read_golden()


@pytest.fixture(scope="session")
def fingerprint_paths() -> list[Path]:
    paths = sorted(FINGERPRINTS.glob("*.bmp"))
    assert len(paths) == 6, f"expected the six test fingerprints in {FINGERPRINTS}"
    return paths


@pytest.fixture
def collection(tmp_path, fingerprint_paths):
    """The six fingerprints, two of them in a subfolder, and one damaged file."""
    source = tmp_path / "prints"
    (source / "left").mkdir(parents=True)
    for index, path in enumerate(fingerprint_paths):
        shutil.copy(path, source / ("left" if index < 2 else "") / path.name)
    (source / "damaged.bmp").write_bytes(b"GIF89a" + bytes(100))
    return source


@pytest.fixture
def tripled_collection(collection, tmp_path):
    """The six fingerprints three times over (the folder, and copies in a/ and
    b/), none damaged: enough files that a task holds several."""
    (collection / "damaged.bmp").unlink()
    for copy in ("a", "b"):
        shutil.copytree(collection, tmp_path / "copies" / copy)
    for copy in ("a", "b"):
        shutil.move(tmp_path / "copies" / copy, collection / copy)
    return collection


def hidden_files(folder: Path) -> list[Path]:
    return [path for path in folder.rglob(".*") if path.is_file()]
