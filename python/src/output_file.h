// Every file the module writes goes through the program's one safe writer:
// the bytes go to a file with no name yet (or a hidden one) in the target's
// folder, which takes the target's name only once it is complete and on
// disk, so a failure or a kill leaves the old file as it was and nothing
// beside it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "platform/output.h"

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
// target is refused (EEXIST), atomically. Runs without the GIL. With
// `pending`, the output is left there complete but neither durable nor named,
// for a caller that publishes it later (PublishPending); else it is
// published before this returns.
WriteFailure WriteWholeFile(const std::string& path, bool overwrite,
                            std::initializer_list<std::span<const std::uint8_t>> parts,
                            std::unique_ptr<Output>* pending = nullptr);

// The failure as OSError(code, reason, filename).
[[noreturn]] void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename);

// An output written whole and waiting for its name, as Python sees it
// (corvane._corvane._Publication): publish() makes the file durable and
// gives it its name, sync_folder() makes the names in its folder durable;
// each runs without the GIL, so threads publish several at once. Dropped
// unpublished, the file is removed.
class Publication {
 public:
  Publication(std::unique_ptr<Output> output, py::object target)
      : output_(std::move(output)), target_(std::move(target)) {}

  void publish();
  void syncFolder();
  std::string folder() const { return output_ ? output_->folder() : std::string(); }

 private:
  void run(bool (Output::*step)());

  std::unique_ptr<Output> output_;
  py::object target_;  // the name errors are raised with
};

void BindPublication(py::module_& m);

}  // namespace corvane::python
