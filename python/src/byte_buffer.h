// The bytes of any contiguous bytes-like object (bytes, bytearray,
// memoryview, a numpy array...) held for the duration of a call. While held,
// the object cannot be resized, so the codec may read it without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>

namespace corvane::python {

namespace py = pybind11;

class ByteBuffer {
 public:
  // TypeError when `data` offers no contiguous buffer; `name` is the
  // argument's name for the message.
  ByteBuffer(const py::handle& data, const char* name);
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { PyBuffer_Release(&view_); }

  std::span<const std::uint8_t> bytes() const {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

}  // namespace corvane::python
