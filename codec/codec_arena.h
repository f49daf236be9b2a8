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

#include "platform/carver.h"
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

// Lays out in `arena` what `carve(Carver&)` takes: once to measure, then over
// the arena's block. False when the arena cannot have a block that large.
template <typename Carve>
bool CarveInArena(CodecArena& arena, const Carve& carve) {
  Carver measure;
  carve(measure);
  std::byte* base = arena.reserve(measure.used());
  if (base == nullptr) return false;
  Carver carver(base);
  carve(carver);
  return true;
}

}  // namespace corvane
