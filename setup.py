"""The `corvane` package's build: metadata in pyproject.toml, the extension
built by the project's CMake build (python/cmake_build.py)."""

import sys
from pathlib import Path

from setuptools import setup

sys.path.insert(0, str(Path(__file__).resolve().parent / "python"))
from cmake_build import CMakeBuild, CMakeExtension, project_version  # noqa: E402

setup(
    version=project_version(),
    ext_modules=[CMakeExtension("corvane._corvane")],
    cmdclass={"build_ext": CMakeBuild},
    # Beside CMake's own build folder rather than in it.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
