#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace corvane::python {

FileHandle MemoryFilePlatform::openBytes() {
  open_ = true;
  position_ = 0;
  return kBytes;
}

std::uint32_t MemoryFilePlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  const std::uint32_t moved = readFileAt(file, position_, buffer, count);
  position_ += moved;
  return moved;
}

std::uint32_t MemoryFilePlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                             std::uint32_t count) {
  if (file != kBytes || !open_) return 0;
  const std::uint64_t left = bytes_.size() - std::min<std::uint64_t>(offset, bytes_.size());
  const auto moved = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  if (moved != 0) std::memcpy(buffer, bytes_.data() + offset, moved);
  return moved;
}

std::int64_t MemoryFilePlatform::seekFile(FileHandle file, std::int64_t offset,
                                          SeekOrigin origin) {
  if (file != kBytes || !open_) return -1;
  const auto base = origin == SeekOrigin::Start     ? std::int64_t{0}
                    : origin == SeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                    : static_cast<std::int64_t>(bytes_.size());
  const std::int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = static_cast<std::uint64_t>(target);
  return target;
}

bool MemoryFilePlatform::closeFile(FileHandle file) {
  if (file != kBytes || !open_) return false;
  open_ = false;
  return true;
}

}  // namespace corvane::python
