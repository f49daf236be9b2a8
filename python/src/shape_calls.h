// The size of an image from the first bytes of its file, bitmap or
// compressed, checked as the readers check it but without reading the rest:
// what a reader of many files needs before it decides how to lay them out.
#pragma once

#include <pybind11/pybind11.h>

namespace corvane::python {

namespace py = pybind11;

// At least the first kShapeHeadBytes of the file (fewer if it is shorter).
inline constexpr std::size_t kShapeHeadBytes = 256;

// (height, width), or corvane.Error as the reader of the whole file would
// raise it for its headers.
py::tuple ImageShape(const py::object& head, const py::object& maxPixels);

}  // namespace corvane::python
