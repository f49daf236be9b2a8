/*
 * Describes a numpy array by one address and two byte strides, then reads, views or copies its
 * pixels through that description alone. The plane holds no reference to the array, so the caller
 * must keep the array alive while the plane is in use. Between making a plane and making a new
 * array no Python object is touched, so the row functions can run without the GIL.
 */
#include "arrays.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace corvane::python {
namespace {

// Capped, because the cast alone would wrap: an extent of 2**32 + 5 would become 5 and pass for a
// small image.
std::uint32_t Saturated(py::ssize_t extent) {
  return static_cast<std::uint32_t>(std::min<py::ssize_t>(extent, UINT32_MAX));
}

// The offset is signed so that a negative stride works: with height 4 and rowStride -10, row 0 is
// 3 rows from the top and lies at top - 30.
const std::uint8_t* RowFromBottom(const ArrayPlane& plane, std::size_t row) {
  const auto fromTop = static_cast<std::ptrdiff_t>(plane.height - 1 - row);
  return plane.top + fromTop * plane.rowStride;
}

void CopyRow(const ArrayPlane& plane, const std::uint8_t* in, std::uint8_t* out) {
  // memcpy needs adjacent pixels. The loop below takes any other stride: 0 repeats one pixel, -1
  // reads leftwards from `in`.
  if (plane.columnStride == 1) {
    std::memcpy(out, in, plane.width);
    return;
  }
  for (std::size_t c = 0; c < plane.width; ++c)
    out[c] = in[static_cast<std::ptrdiff_t>(c) * plane.columnStride];
}

}  // namespace

ArrayPlane GrayArrayPlane(const py::handle& pixels, const char* name) {
  if (!py::isinstance<py::array>(pixels))
    throw py::type_error(std::string(name) + " must be a numpy.uint8 array, not " +
                         std::string(py::str(py::type::handle_of(pixels).attr("__name__"))));
  const auto array = py::reinterpret_borrow<py::array>(pixels);
  const py::dtype type = array.dtype();
  // Kind and size are both needed: bool (kind 'b') and int8 (kind 'i') are one byte wide too.
  if (type.kind() != 'u' || type.itemsize() != 1)
    throw py::type_error(std::string(name) + " must be numpy.uint8, not " +
                         std::string(py::str(static_cast<const py::handle&>(type))));
  if (array.ndim() != 2)
    throw py::value_error(std::string(name) + " must be 2-D (rows, columns), not " +
                          std::to_string(array.ndim()) + "-D");
  return {static_cast<const std::uint8_t*>(array.data()), array.strides(0), array.strides(1),
          Saturated(array.shape(1)), Saturated(array.shape(0))};
}

GrayImageView BottomFirst(const ArrayPlane& plane, std::vector<std::uint8_t>& copy) {
  const auto width = static_cast<std::uint16_t>(plane.width);
  const auto height = static_cast<std::uint16_t>(plane.height);
  // With a negative row stride the bottom row has the lowest address, so the view starts there and
  // steps upwards: a stride of -8 becomes 8.
  if (plane.columnStride == 1 && plane.rowStride < 0)
    return {RowFromBottom(plane, 0), static_cast<std::size_t>(-plane.rowStride), width, height};
  // The view returned points into `copy`, which must outlive it and keep its size meanwhile.
  copy.resize(std::size_t{plane.width} * plane.height);
  CopyBottomFirst(plane, copy.data(), plane.width);
  return {copy.data(), plane.width, width, height};
}

void CopyBottomFirst(const ArrayPlane& plane, std::uint8_t* out, std::size_t stride) {
  for (std::size_t row = 0; row < plane.height; ++row, out += stride)
    CopyRow(plane, RowFromBottom(plane, row), out);
}

const std::uint8_t* TopRow(const ArrayPlane& plane, std::size_t row,
                           std::vector<std::uint8_t>& scratch) {
  const std::uint8_t* start = plane.top + static_cast<std::ptrdiff_t>(row) * plane.rowStride;
  if (plane.columnStride == 1) return start;
  // The row returned lasts only until the next call with the same scratch, so two planes read side
  // by side need one each.
  scratch.resize(plane.width);
  CopyRow(plane, start, scratch.data());
  return scratch.data();
}

void FlipRows(std::uint8_t* pixels, std::size_t width, std::size_t height, std::size_t stride) {
  // `high` is one past the upper row of the pair, so height 0 ends the loop at once without
  // wrapping. With 5 rows it swaps 0 with 4 and 1 with 3, then stops at low 2, high 3 and leaves
  // the middle row alone.
  for (std::size_t low = 0, high = height; low + 1 < high; ++low, --high)
    std::swap_ranges(pixels + low * stride, pixels + low * stride + width,
                     pixels + (high - 1) * stride);
}

py::array_t<std::uint8_t> NewGrayArray(std::size_t height, std::size_t width) {
  return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(height),
                                    static_cast<py::ssize_t>(width)});
}

}  // namespace corvane::python
