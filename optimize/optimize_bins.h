// Rate-distortion choice of every coefficient's bin in one block.
//
// The decoder restores a block with step Q and zero zone Z to the levels
//   0 (zero zone),  +(Z + m Q) (bin m + 1),  -(Z + m Q) (bin -m),  m >= 0,
// whatever the encoder did to pick them, so the encoder is free to send each
// coefficient to any level. This chooses, for a given lambda, the levels that
// minimise  sum of squared errors + lambda x bits,  with the bits of every
// symbol priced by the group's code, zero runs included: a coefficient may go
// to zero, or a run may swallow a small coefficient, when that is cheaper.
//
// The choice comes out as surrogate coefficients: values that the plain
// quantizer (QuantizeBlk) maps to exactly the chosen bins, so the file is
// written by the plain symbol writer and Huffman coder.
#pragma once

#include <cstdint>
#include <span>

#include "optimize/optimize_rate.h"
#include "platform/memory_block.h"
#include "wavelet/blkcode.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// The smallest step the chooser works with: with Q = 1 the negative bin 0
// (level -Z) has no coefficient value that the plain quantizer maps to it.
inline constexpr std::int16_t kMinChosenStep = 2;

struct BinQuantizer {
  std::int16_t Q = kMinChosenStep;  // >= kMinChosenStep
  std::int16_t Z = 1;               // >= 1, so that 0 stays in the zero zone
  double lambda = 0.0;              // squared coefficient error per bit
};

// What the choice of one or more blocks came to.
struct BinTally {
  SymbolTotals counts{};      // symbols written, as the plain quantizer counts them
  double squaredError = 0.0;  // in coefficient units
  double bits = 0.0;          // priced bits of the symbols
  double offsetSum = 0.0;     // sum over coded levels of |c| - m Q: Z's best value x codedCount
  std::uint64_t codedCount = 0;
};

// Scratch for the trellis of the largest block, taken once per image; one
// chooser per thread.
class BinChooser {
 public:
  BinChooser(Platform& platform, std::size_t largestBlock);
  explicit operator bool() const { return static_cast<bool>(memory_); }

  // Chooses the bins of `block` (its coefficients are only read; it needs 63
  // coefficients of slack after it) and adds the outcome to `tally`. `sums`
  // are what the transform gathered of its coefficients: their squares, to
  // which the choice adds its errors, and their range. `chosen`, unless
  // null, gets a bit per coefficient, set where it is coded:
  // (width x height + 63) / 64 words.
  void Choose(const tBLOCK& block, const BinQuantizer& quantizer, const SymbolBits& prices,
              const BlockSums& sums, BinTally& tally, std::uint64_t* chosen = nullptr);

 private:
  std::size_t largest_ = 0;
  MemoryBlock memory_;
};

// Overwrites the coefficients of `block` with surrogates of the levels a
// Choose with the same quantizer, prices and sums picked where `chosen` is
// set, and zeros elsewhere.
void WriteChosenLevels(const tBLOCK& block, const BinQuantizer& quantizer, const SymbolBits& prices,
                       const BlockSums& sums, const std::uint64_t* chosen);

// The surrogate the plain quantizer maps to bin `k` (Q >= kMinChosenStep,
// Z >= 1): the level itself, except for bin 0, whose level -Z lies in the
// zero zone, so one below it.
std::int16_t SurrogateForBin(std::int32_t k, std::int16_t Q, std::int16_t Z);

}  // namespace corvane
