// Zero-zone bits one coefficient at a time: the reference for the vector
// version, and ZoneBits itself in builds without a vector library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::plain_kernels {

// With 0 <= Z <= 32767, c lies in -Z .. Z - 1 exactly when c + Z, taken
// modulo 2^16 as an unsigned number, is below 2Z.
inline void ZoneBits(const std::int16_t* coefficients, std::size_t count, std::int16_t Z,
                     std::uint64_t* bits) {
  const std::size_t words = (count + 63) / 64;
  const auto zone = static_cast<std::uint16_t>(2 * Z);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 64 && 64 * w + b < count; ++b) {
      const auto shifted = static_cast<std::uint16_t>(coefficients[64 * w + b] + Z);
      if (shifted >= zone) word |= std::uint64_t{1} << b;
    }
    bits[w] = word;
  }
}

}  // namespace corvane::plain_kernels
