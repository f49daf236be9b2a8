#include "memory_platform.h"

#include <algorithm>
#include <cstring>

namespace corvane::web {

FileHandle MemoryPlatform::openFile(const std::string&, FileMode mode) {
  if (mode == FileMode::Read) {
    readAt_ = 0;
    return kInput;
  }
  written_.clear();
  writing_ = true;
  return kOutput;
}

std::uint32_t MemoryPlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  if (file != kInput || readAt_ >= input_.size()) return 0;
  const auto moved =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(count, input_.size() - readAt_));
  std::memcpy(buffer, input_.data() + readAt_, moved);
  readAt_ += moved;
  return moved;
}

std::uint32_t MemoryPlatform::writeFile(FileHandle file, const void* buffer, std::uint32_t count) {
  if (file != kOutput || !writing_) return 0;
  return written_.append({static_cast<const std::uint8_t*>(buffer), count}) ? count : 0;
}

std::int64_t MemoryPlatform::seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file != kInput) return -1;
  const auto base = origin == SeekOrigin::Start   ? 0
                    : origin == SeekOrigin::End   ? static_cast<std::int64_t>(input_.size())
                                                  : static_cast<std::int64_t>(readAt_);
  if (offset < -base) return -1;
  readAt_ = static_cast<std::uint64_t>(base + offset);
  return static_cast<std::int64_t>(readAt_);
}

bool MemoryPlatform::closeFile(FileHandle file) {
  if (file == kOutput) writing_ = false;
  return file == kInput || file == kOutput;
}

FileHandle MemoryPlatform::createTempFile(const std::string& targetPath, std::string& tempPath) {
  tempPath = targetPath + ".partial";
  return openFile(tempPath, FileMode::CreateWrite);
}

bool MemoryPlatform::replaceFile(const std::string&, const std::string&) {
  output_.swap(written_);
  written_.clear();
  return true;
}

bool MemoryPlatform::removeFile(const std::string&) {
  written_.clear();
  return true;
}

}  // namespace corvane::web
