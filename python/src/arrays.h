// Between numpy arrays, whose rows run top to bottom at any stride, and the
// codec's planes, whose rows run bottom to top.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/codec.h"

namespace corvane::python {

namespace py = pybind11;

// Where the pixels of a 2-D numpy.uint8 array lie: row 0 (the top) at `top`,
// pixel (r, c) at top + r * rowStride + c * columnStride. Strides may be
// negative or zero, as numpy views make them.
struct ArrayPlane {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t rowStride = 0;
  std::ptrdiff_t columnStride = 0;
  std::uint32_t width = 0;   // saturated at UINT32_MAX, so that size checks see it
  std::uint32_t height = 0;
};

// The plane of `pixels`, or TypeError (not an array, not uint8) or ValueError
// (not 2-D). `name` is the argument's name for the message.
ArrayPlane GrayArrayPlane(const py::handle& pixels, const char* name);

// The rows bottom first as the codec reads them. An array whose rows already
// run upwards in memory (a flipped view of a bitmap's rows) is read where it
// lies; any other is copied into `copy`. Width and height must have been
// checked to fit 16 bits.
GrayImageView BottomFirst(const ArrayPlane& plane, std::vector<std::uint8_t>& copy);

// Copies the plane's rows bottom first to `out`, `stride` bytes apart.
void CopyBottomFirst(const ArrayPlane& plane, std::uint8_t* out, std::size_t stride);

// Row `row` counted from the top, as one run of width bytes: in place when
// the columns are adjacent, else copied into `scratch`.
const std::uint8_t* TopRow(const ArrayPlane& plane, std::size_t row,
                           std::vector<std::uint8_t>& scratch);

// Reverses the order of `height` rows, `stride` bytes apart, in place: turns
// the codec's bottom-first rows into numpy's top-first ones and back.
void FlipRows(std::uint8_t* pixels, std::size_t width, std::size_t height, std::size_t stride);

// A new C-ordered height x width uint8 array, contents undefined.
py::array_t<std::uint8_t> NewGrayArray(std::size_t height, std::size_t width);

}  // namespace corvane::python
