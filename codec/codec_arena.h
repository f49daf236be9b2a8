// Working memory of the streamed engine that a caller may keep across the
// images of a batch: one block, laid out afresh for every image, taken from
// the platform the first time and again only when an image needs more than
// the block holds. Nothing in it is cleared between images: the engine writes
// every byte before it reads it.
//
// An arena serves one operation at a time; threads coding images side by side
// each keep their own.
#pragma once

#include <cstddef>

#include "platform/memory_block.h"

namespace corvane {

class CodecArena {
 public:
  explicit CodecArena(Platform& platform) : platform_(platform) {}
  CodecArena(const CodecArena&) = delete;
  CodecArena& operator=(const CodecArena&) = delete;

  // Room for `bytes` bytes from a cache line on, its contents left as they
  // were; null when the platform has no block that large, the arena then
  // holding none.
  std::byte* reserve(std::size_t bytes);

  // The block back to the platform.
  void release() { block_.reset(); }

  std::size_t capacity() const;

 private:
  Platform& platform_;
  MemoryBlock block_;
};

}  // namespace corvane
