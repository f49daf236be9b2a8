// How the codec's failures reach Python. A reason the codec or the file code
// gives becomes corvane.Error (a ValueError) carrying the same plain words the
// command-line tool prints; memory running out is a MemoryError and the
// system's refusals are an OSError with errno and file name, as Python's own
// functions raise them. Faults in the arguments themselves are raised as
// TypeError or ValueError before any work starts.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "imagefile/bmp_header.h"

namespace corvane::python {

namespace py = pybind11;

class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string_view reason) : std::runtime_error(std::string(reason)) {}
};

// The GIL must be held: these set the Python error themselves.
void ThrowIfFailed(CodecError error);
void ThrowIfFailed(const DibReadResult& read);

// OSError(code, reason, filename), which Python turns into its subclass for
// the code (FileNotFoundError, PermissionError, FileExistsError...).
[[noreturn]] void RaiseOSError(int code, std::string_view reason, const py::handle& filename);

}  // namespace corvane::python
