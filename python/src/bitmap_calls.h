// Bitmap files through the program's own reader and writer, so a script sees
// exactly the gray levels the desktop program and the command-line tool code.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace corvane::python {

namespace py = pybind11;

py::array_t<std::uint8_t> ReadBmp(const py::object& path);
void WriteBmp(const py::object& path, const py::object& pixels);

}  // namespace corvane::python
