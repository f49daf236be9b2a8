"""Building the extension of the `corvane` package with the project's CMake
build, for setup.py: one build of the core and the module, so a pip install
codes the very bytes the command-line tool and the desktop program do.

Only what the package needs is configured: no desktop program, tests or
benchmarks, so their libraries need not be installed.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent
TARGET = "corvane_python"
# A shared build machine: no more jobs than this unless asked for.
MAX_DEFAULT_JOBS = 8


def project_version() -> str:
    """The version of the CMake project, which every tool reports."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*Corvane\s+VERSION\s+([0-9][0-9.]*)", text)
    if not match:
        raise RuntimeError("no project(Corvane VERSION ...) in CMakeLists.txt")
    return match[1]


class CMakeExtension(Extension):
    """An extension whose sources CMake knows; setuptools compiles nothing."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if shutil.which("cmake") is None:
            raise RuntimeError("building corvane needs CMake (Debian: apt-get install cmake)")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DCORVANE_BUILD_UI=OFF", "-DCORVANE_BUILD_TESTS=OFF", "-DCORVANE_BUILD_TOOLS=OFF",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
            min(os.cpu_count() or 1, MAX_DEFAULT_JOBS))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", TARGET, "-j", jobs],
                       check=True)
        built = sorted((build_dir / "python" / "corvane").glob("_corvane*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one _corvane extension in {build_dir}, found {built}")
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], destination)
