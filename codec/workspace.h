// The one working block of a codec operation on an image of N = W x H
// pixels: 5N bytes, zero-filled, taken once and released when the operation
// ends. Its areas lie at fixed offsets:
//
//   offset    bytes   area
//   0         2N      coefficients: the level-shifted image, then its subband
//                     blocks (compression); the restored blocks, then the
//                     rebuilt image (decompression)
//   2N        8       gap
//   2N+8      2N      working area: scratch of the transform, then the symbol
//                     stream of the group being coded
//   4N+8      8       gap
//   4N+16     N-16    symbol area: the coded bytes of the group being coded, or
//                     the decoded symbol stream of the group being decoded
//
// Decompression relies on the zero fill: zero runs leave their coefficients
// untouched and blocks 60 to 63 are never written, and the inverse transform
// must find zeros there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory_block.h"

namespace corvane {

class Workspace {
 public:
  // Empty (and `!*this`) when the memory is not available.
  Workspace(Platform& platform, std::uint64_t pixelCount);

  explicit operator bool() const { return static_cast<bool>(block_); }

  std::int16_t* coefficients() const { return block_.as<std::int16_t>(); }
  std::int16_t* working() const {
    return reinterpret_cast<std::int16_t*>(block_.data() + workingOffset());
  }
  std::span<std::uint8_t> workingBytes() const {
    return {reinterpret_cast<std::uint8_t*>(block_.data() + workingOffset()), 2 * n_};
  }
  std::span<std::uint8_t> symbols() const {
    return {reinterpret_cast<std::uint8_t*>(block_.data() + symbolOffset()), n_ - 16};
  }

  // 5N, or 0 when N is too small for the layout or 5N does not fit in memory
  // sizes.
  static std::uint64_t BytesFor(std::uint64_t pixelCount);

 private:
  std::size_t workingOffset() const { return 2 * n_ + 8; }
  std::size_t symbolOffset() const { return 4 * n_ + 16; }

  std::size_t n_ = 0;
  MemoryBlock block_;
};

}  // namespace corvane
