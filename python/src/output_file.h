// Every file the module writes goes through the program's one safe writer:
// the bytes go to a temporary file in the target's folder, which takes the
// target's name only once it is complete and on disk, so a failure or a kill
// leaves the old file as it was and nothing beside it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string>

namespace corvane::python {

namespace py = pybind11;

// Why a write failed: the errno value and the reason in plain words.
struct WriteFailure {
  int code = 0;  // 0: written
  std::string reason;

  explicit operator bool() const { return code != 0; }
};

// Writes `parts`, one after another, as the whole file at `path`. With
// `overwrite` an existing regular file is replaced; without it an existing
// target is refused (EEXIST), atomically. Runs without the GIL.
WriteFailure WriteWholeFile(const std::string& path, bool overwrite,
                            std::initializer_list<std::span<const std::uint8_t>> parts);

// The failure as OSError(code, reason, filename).
[[noreturn]] void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename);

}  // namespace corvane::python
