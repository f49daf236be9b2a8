// The files a batch works on: the inputs as named, with folders (under
// --recursive) replaced by the files found in them, in sorted order so that
// every run sees the same batch. Hidden files and folders are never taken
// from a folder (the writer's temporaries among them); files named
// themselves always are.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input.h"
#include "cli/status.h"

namespace corvane::cli {

// Which files found in folders are inputs: those of a kind `wanted` accepts,
// and those whose extension (in any letter case) says they should be, so
// that one that is not what its name says is reported rather than passed
// over. Others are no inputs at all.
struct InputSelection {
  std::function<bool(FileKind)> wanted;
  std::vector<std::string_view> extensions;  // ".bmp"
};

struct InputEntry {
  std::string path;
  std::string relative;  // under the folder it was found in, or its file name
  Status problem;        // why it cannot be taken, found before any work
};

std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& inputs, bool recursive,
                                     const InputSelection& select);

}  // namespace corvane::cli
