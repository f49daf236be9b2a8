/*
 * Passes bytes to an output obtained from the platform and keeps the failure reason once that
 * output is gone. Until open succeeds, and again after a failed commit, write, writeAt and commit
 * return false. WriteWholeFile runs open, fill and commit in that order and stops at the first
 * failure; its span form is a fill of one write.
 */
#include "platform/replacing_file.h"

#include <cerrno>

namespace corvane {

bool ReplacingFile::open() {
  output_ = platform_.createOutput(targetPath_, mode_, error_);
  return output_ != nullptr;
}

bool ReplacingFile::write(std::span<const std::uint8_t> bytes) {
  return output_ && output_->write(bytes);
}

bool ReplacingFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return output_ && output_->writeAt(offset, bytes);
}

bool ReplacingFile::commit() {
  if (!output_) return false;
  if (output_->commit()) return true;
  // Copied before the reset, since the reason lives in the output; error() then falls back to this
  // copy.
  error_ = output_->error();
  output_.reset();  // removes what was written
  return false;
}

OutputError WriteWholeFile(Platform& platform, const std::string& path, OutputMode mode,
                           std::span<const std::uint8_t> bytes) {
  return WriteWholeFile(platform, path, mode,
                        [&](ReplacingFile& file) { return file.write(bytes); });
}

OutputError WriteWholeFile(Platform& platform, const std::string& path, OutputMode mode,
                           const std::function<bool(ReplacingFile&)>& fill) {
  ReplacingFile file(platform, path, mode);
  if (!file.open()) return file.error();
  if (!fill(file)) {
    const OutputError error = file.error();
    return error ? error : OutputError{OutputStep::Write, ECANCELED, OutputRefusal::None};
  }
  if (!file.commit()) return file.error();
  return {};
}

}  // namespace corvane
