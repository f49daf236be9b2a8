// The files a batch works on: the inputs as named, with folders (under
// --recursive) replaced by the files of the wanted kinds found in them, in
// sorted order so that every run sees the same batch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/input.h"
#include "cli/status.h"

namespace corvane::cli {

using KindFilter = std::function<bool(FileKind)>;

struct InputEntry {
  std::string path;
  std::string relative;  // under the folder it was found in, or its file name
  Status problem;        // why it cannot be taken, found before any work
};

// Files found in folders are kept when `wanted` accepts their kind; files
// named themselves are always kept, for their reader to judge.
std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& inputs, bool recursive,
                                     const KindFilter& wanted);

}  // namespace corvane::cli
