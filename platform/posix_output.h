// The output file of Output on POSIX systems (Linux): an unnamed file
// (O_TMPFILE) in the target's folder, linked under the target's name when
// published (linkat fails if the name exists, so refusing to overwrite is
// atomic) or, to replace, linked under a hidden name and renamed over the
// target. Where the file system cannot make unnamed files, a hidden named
// temporary takes its place, registered for removal on fatal signals.
//
// Targets are regular files only: a symbolic link is followed and the file it
// names is replaced in its own folder; a folder, device, FIFO or socket named
// as the target is refused and never touched. A replaced file's permission
// bits are kept, and its owner and group where the process may set them.
#pragma once

#include <memory>
#include <string>

#include "platform/output.h"

namespace corvane {

// Null on failure, with `error` saying why. `allowUnnamed` false makes the
// named temporary, as on a file system without unnamed files.
std::unique_ptr<Output> CreatePosixOutput(const std::string& targetPath, OutputMode mode,
                                          OutputError& error, bool allowUnnamed = true);

}  // namespace corvane
