#include "codec/codec_arena.h"

#include <cstdint>

#include "platform/carver.h"

namespace corvane {
namespace {

// Platform blocks need not start on a cache line.
std::byte* Aligned(std::byte* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return block + ((kCacheLine - address % kCacheLine) % kCacheLine);
}

}  // namespace

std::byte* CodecArena::reserve(std::size_t bytes) {
  if (bytes > capacity()) {
    // The old contents are of no use: a fresh block, not a grown one.
    block_.reset();
    if (bytes > SIZE_MAX - kCacheLine) return nullptr;
    block_ = MemoryBlock(platform_, bytes + kCacheLine);
    if (!block_) return nullptr;
  }
  return Aligned(block_.data());
}

std::size_t CodecArena::capacity() const {
  if (!block_) return 0;
  return block_.size() - static_cast<std::size_t>(Aligned(block_.data()) - block_.data());
}

}  // namespace corvane
