#include "platform/replacing_file.h"

#include "platform/chunked_io.h"

namespace corvane {

bool ReplacingFile::open() {
  const FileHandle handle = platform_.createTempFile(targetPath_, tempPath_);
  if (handle == kNoFile) return false;
  file_ = File(platform_, handle);
  pending_ = true;
  return true;
}

bool ReplacingFile::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return false;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (length != bytes.size()) return false;  // more than one transfer can say
  return lwrite(platform_, file_.handle(), bytes.data(), length) == length;
}

bool ReplacingFile::commit() {
  if (!pending_) return false;
  const bool closed = file_.close();
  if (!closed || !platform_.replaceFile(tempPath_, targetPath_)) {
    discard();
    return false;
  }
  pending_ = false;
  return true;
}

void ReplacingFile::discard() {
  file_.close();
  if (pending_) platform_.removeFile(tempPath_);
  pending_ = false;
}

}  // namespace corvane
