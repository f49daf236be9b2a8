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

#include "module_platform.h"
#include "platform/output.h"
#include "platform/replacing_file.h"

namespace corvane::python {

namespace py = pybind11;

// Why a write failed: the errno value and the reason in plain words.
struct WriteFailure {
  int code = 0;  // 0: written
  std::string reason;

  explicit operator bool() const { return code != 0; }
};

// The failure the writer's error stands for; none for no error.
WriteFailure FailureOf(const OutputError& error);

using Parts = std::initializer_list<std::span<const std::uint8_t>>;

// An output begun before the work that fills it, so that a target that may
// not be written is refused before anything is read or coded. With
// `overwrite` an existing regular file is replaced; without it an existing
// target is refused (EEXIST), atomically. Runs without the GIL. Dropped
// unfinished, it leaves nothing behind.
class BegunOutput {
 public:
  BegunOutput(const std::string& path, bool overwrite);

  // Why it could not be begun, if it could not.
  const WriteFailure& failure() const { return failure_; }

  // Writes `parts`, one after another, as the whole file. With `pending`, the
  // output is left there complete but neither durable nor named, for a
  // caller that publishes it later (publisher.h); else it is published
  // before this returns.
  WriteFailure finish(Parts parts, std::unique_ptr<Output>* pending = nullptr);

 private:
  ModulePlatform platform_;
  ReplacingFile file_;
  WriteFailure failure_;
};

// Begins and finishes at once, for bytes already at hand.
WriteFailure WriteWholeFile(const std::string& path, bool overwrite, Parts parts);

// The failure as OSError(code, reason, filename).
[[noreturn]] void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename);

}  // namespace corvane::python
