// The symbol coder of quantize.h, faster and with the same bytes: the zero
// zone is found many coefficients at a time, bin indices come from a
// multiplication instead of a division, and symbols are counted exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/symbol_counts.h"
#include "coding/tables.h"
#include "wavelet/blkcode.h"

namespace corvane {

// Bit i of bits[i / 64] is set when coefficient i lies outside the zero zone
// -Z .. Z - 1. Reads up to 63 coefficients past the last one (`coefficients`
// has that much slack); bits past `count` are 0.
void ZoneBits(const std::int16_t* coefficients, std::size_t count, std::int16_t Z,
              std::uint64_t* bits);

// How far a quantization that failed got: the blocks before `block` are
// written whole, in the first `bytes` bytes.
struct QuantizedPart {
  int block = 0;
  std::size_t bytes = 0;
};

// Writes the same stream as QuantizeBlk into `out` and returns its length, or
// -1 when it does not fit or a block has no usable quantizer. `counts` gets
// the exact number of each symbol (not wrapped at 16 bits), `bits` is scratch
// for one bit per coefficient of the largest block, and every block needs 63
// coefficients of slack after it. On failure `part`, unless null, says how
// far it got.
std::int64_t QuantizeBlocksFast(const BlockTable& Blocks, int first, int last,
                                std::span<std::uint8_t> out, SymbolTotals& counts,
                                std::uint64_t* bits, QuantizedPart* part = nullptr);

}  // namespace corvane
