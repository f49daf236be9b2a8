/*
 * Answers the platform's file calls from a span of bytes in memory. openBytes() must come first:
 * before it, and after closeFile(), reads give 0 and seeks -1. readFile and seekFile share one
 * position, which readFileAt neither uses nor moves.
 */
#include "memory_file.h"

#include "platform/memory_files.h"

namespace corvane::python {

FileHandle MemoryFilePlatform::openBytes() {
  open_ = true;
  position_ = 0;
  return kBytes;
}

std::uint32_t MemoryFilePlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  const std::uint32_t moved = readFileAt(file, position_, buffer, count);
  // Advances by what was copied, not by `count`, which keeps the position right after a short
  // read.
  position_ += moved;
  return moved;
}

std::uint32_t MemoryFilePlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                             std::uint32_t count) {
  if (file != kBytes || !open_) return 0;
  return CopyBytesAt(bytes_, offset, buffer, count);
}

std::int64_t MemoryFilePlatform::seekFile(FileHandle file, std::int64_t offset,
                                          SeekOrigin origin) {
  if (file != kBytes || !open_) return -1;
  const std::int64_t target = SeekTarget(bytes_.size(), position_, offset, origin);
  // A refused seek leaves the position unchanged.
  if (target >= 0) position_ = static_cast<std::uint64_t>(target);
  return target;
}

bool MemoryFilePlatform::closeFile(FileHandle file) {
  if (file != kBytes || !open_) return false;
  open_ = false;
  return true;
}

}  // namespace corvane::python
