/*
 * Turns the results of the codec and the bitmap reader into C++ exceptions that pybind11 passes on
 * to Python. Memory shortages become MemoryError, other faults a Failure carrying the fault's own
 * text.
 */
#include "failure.h"

namespace corvane::python {
namespace {

[[noreturn]] void RaiseMemoryError(std::string_view reason) {
  PyErr_SetString(PyExc_MemoryError, std::string(reason).c_str());
  // error_already_set takes over the pending Python error when it is constructed, so the error has
  // to be set before this throw.
  throw py::error_already_set();
}

// A shortage has three codes; one left out here would surface as a Failure.
bool IsMemoryShortage(CodecError error) {
  return error == CodecError::NoMemory || error == CodecError::TransformNoMemory ||
         error == CodecError::CoderNoMemory;
}

}  // namespace

void ThrowIfFailed(CodecError error) {
  if (error == CodecError::None) return;
  if (IsMemoryShortage(error)) RaiseMemoryError(CodecErrorText(error));
  throw Failure(CodecErrorText(error));
}

void ThrowIfFailed(const DibReadResult& read) {
  if (read) return;
  if (read.fault == DibFault::NoMemory) RaiseMemoryError(read.text());
  throw Failure(read.text());
}

void RaiseOSError(int code, std::string_view reason, const py::handle& filename) {
  const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
      code, py::str(std::string(reason)), filename);
  // OSError(...) has chosen the subclass for the code already.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace corvane::python
