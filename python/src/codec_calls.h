// The codec over numpy arrays and bytes. Each call has its own platform and
// codec tables and runs the codec without the GIL, so threads code images in
// parallel; nothing is kept between calls.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace corvane::python {

namespace py = pybind11;

py::bytes Compress(const py::object& pixels, int rate, bool optimize);
py::array_t<std::uint8_t> Decompress(const py::object& data, std::uint64_t maxPixels);
py::dict Info(const py::object& data, std::uint64_t maxPixels);
double Psnr(const py::object& a, const py::object& b);

}  // namespace corvane::python
