#include "byte_buffer.h"

#include <string>

namespace corvane::python {

ByteBuffer::ByteBuffer(const py::handle& data, const char* name) {
  const std::string type = py::str(py::type::handle_of(data).attr("__name__"));
  if (!PyObject_CheckBuffer(data.ptr()))
    throw py::type_error(std::string(name) + " must be bytes-like, not " + type);
  // A simple buffer is one run of bytes; exporters that cannot give one
  // (strided views) refuse, and that refusal is the caller's type fault.
  if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    throw py::type_error(std::string(name) + " must be a contiguous bytes-like object, not a " +
                         "strided " + type);
  }
}

}  // namespace corvane::python
