/*
 * Carries the output writer's errors as plain WriteFailure values, which need no Python object
 * until RaiseWriteFailure turns one into an exception. A failure to open is kept from construction
 * and returned by finish before any write is tried.
 */
#include "output_file.h"

#include <cerrno>

#include "failure.h"

namespace corvane::python {
WriteFailure FailureOf(const OutputError& error) {
  if (!error) return {};
  return {error.code, OutputErrorText(error)};
}

BegunOutput::BegunOutput(const std::string& path, bool overwrite)
    : file_(platform_, path, overwrite ? OutputMode::Replace : OutputMode::New) {
  if (!file_.open()) failure_ = FailureOf(file_.error());
}

WriteFailure BegunOutput::finish(Parts parts, std::unique_ptr<Output>* pending) {
  if (failure_) return failure_;
  for (const auto part : parts)
    if (!file_.write(part)) return FailureOf(file_.error());
  // Sync and publish are now up to the holder of the output; commit is skipped.
  if (pending != nullptr) {
    *pending = file_.release();
    return {};
  }
  if (!file_.commit()) return FailureOf(file_.error());
  return {};
}

WriteFailure WriteWholeFile(const std::string& path, bool overwrite, Parts parts) {
  return BegunOutput(path, overwrite).finish(parts);
}

void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename) {
  RaiseOSError(failure.code, failure.reason, filename);
}

}  // namespace corvane::python
