// Writing a file without ever losing the one it replaces: the bytes go to an
// output of the platform's (platform/output.h) that takes the target's name
// only once it is complete and on disk. Dropped before `commit`, the output is
// removed and the target stays as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/output.h"
#include "platform/platform.h"

namespace corvane {

class ReplacingFile {
 public:
  ReplacingFile(Platform& platform, std::string targetPath,
                OutputMode mode = OutputMode::Replace)
      : platform_(platform), targetPath_(std::move(targetPath)), mode_(mode) {}
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Begins the output; false when it cannot be (error() says why).
  bool open();
  // Appends; false on a short write (a full disk, a file size limit).
  bool write(std::span<const std::uint8_t> bytes);
  // Writes at `offset` from the start, for rows placed as they are made.
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Makes the file durable and gives it the target's name; false if that
  // fails, in which case the output is gone and the target untouched.
  bool commit();
  // The output, complete but not yet published, for a caller that publishes
  // it later (a batch syncing off its critical path). Null if not open.
  std::unique_ptr<Output> release() { return std::move(output_); }
  // The open output, for writers that take one.
  Output& output() const { return *output_; }

  // Why the last step failed.
  const OutputError& error() const { return output_ ? output_->error() : error_; }
  const std::string& targetPath() const { return targetPath_; }

 private:
  Platform& platform_;
  std::string targetPath_;
  OutputMode mode_;
  std::unique_ptr<Output> output_;
  OutputError error_;  // of open, or of the output once it is gone
};

// One call for a caller with the bytes in hand, or with a function that
// writes them (through write or writeAt) and says whether it could. When
// `fill` gives up without a failed write, the error is ECANCELED.
OutputError WriteWholeFile(Platform& platform, const std::string& path, OutputMode mode,
                           std::span<const std::uint8_t> bytes);
OutputError WriteWholeFile(Platform& platform, const std::string& path, OutputMode mode,
                           const std::function<bool(ReplacingFile&)>& fill);

}  // namespace corvane
