// Where results go. A file is written under a temporary name and takes its
// own only when complete, so a failure never leaves a partial file and never
// touches an existing one; standard output gets the bytes only once they are
// all there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/status.h"
#include "imagefile/dib.h"
#include "platform/platform.h"

namespace corvane::cli {

inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Refuses a target that exists (unless `force`) or that is the input itself,
// and creates the folders its path names.
Status PrepareTarget(const std::string& input, const std::string& target, bool force);

// Writes `bytes` whole to the file `target`, or to standard output for "-".
Status WriteOutput(Platform& platform, const std::string& target,
                   std::span<const std::uint8_t> bytes);

// The bitmap file SaveDecompBMP writes for `record`, in memory: for standard
// output. None when the record does not hold a whole bitmap.
std::optional<std::vector<std::uint8_t>> BitmapFileBytes(const BMPIMGINFO& record);

// The length of that file.
std::uint64_t BitmapFileSize(const BMPIMGINFO& record);

}  // namespace corvane::cli
