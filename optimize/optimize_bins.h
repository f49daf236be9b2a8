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

#include <array>
#include <cstdint>
#include <span>

#include "optimize/optimize_rate.h"
#include "coding/bins.h"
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
  // which the choice adds its errors. `choice`, unless null, gets the choice
  // (ChoiceWords words).
  void Choose(const tBLOCK& block, const BinQuantizer& quantizer, const SymbolBits& prices,
              const BlockSums& sums, BinTally& tally, std::uint64_t* choice = nullptr);

  // A cheap estimate of Choose's symbols, exact for its own choice, at
  // about the cost of the plain quantizer: a coefficient is coded when its
  // magnitude is one that coding saves on even with kRunSplitBits more for
  // the run it splits, at its nearest level with a little bias towards
  // zero, kEstimateRoundUp. It codes about as many bits as Choose at the
  // same quantizer. Adds to the tally's counts, offsets and coded count.
  void Estimate(const tBLOCK& block, const BinQuantizer& quantizer, const SymbolBits& prices,
                BinTally& tally);

 private:
  std::size_t largest_ = 0;
  MemoryBlock memory_;
};

// What the run a coded coefficient splits costs, in bits, as the estimate
// reckons it: about what the trellis makes of it, so that the estimate's
// files are about the trellis's size (0.97 to 1.01 of it on prints).
inline constexpr double kRunSplitBits = 3.5;
// Where between two levels the estimate rounds up, in steps from the lower:
// the trellis's choice for a level whose symbol costs a bit more than the
// lower one's, at the optimiser's lambda of 0.15 Q^2 per bit.
inline constexpr double kEstimateRoundUp = 0.42;


// A block's choice: a bit per coefficient, set where it is coded, and
// after those a bit per coefficient, set where a coded one takes the level
// above the nearest below it (Choose takes one of those two), so that
// revising or writing the choice needs no prices.
inline std::size_t ChoiceWords(std::size_t coefficients) { return 2 * ((coefficients + 63) / 64); }

// One block's choice as Choose left it, for revising it.
struct ChosenBlock {
  tBLOCK block;
  BinQuantizer quantizer;
  const SymbolBits& prices;
  std::uint64_t* choice;
};

// Dropping coded coefficients to save bits: each is worth the error it
// saves over lambda x the bits it costs, its symbol and the run it splits,
// at the prices of the choice's own code. The bits are gathered by worth, in steps of an
// eighth of an octave (by the leading bits of the worth's fraction).
//
// What to drop: every coefficient in the steps below `step`, and `share` of
// those in it, picked by their places, spread evenly.
struct DropCut {
  int step = 0;
  double share = 0.0;
};

class DropWorths {
 public:
  static constexpr int kSteps = 256;

  void Add(double worth, double bits);
  // Adds every coded coefficient of a choice, and writes its step and its
  // symbol to `steps`, two bytes each in order; returns the bytes written.
  std::size_t Add(const ChosenBlock& choice, std::uint8_t* steps);
  // The least cut that saves at least `bits`; all of them when that is more
  // than there are.
  DropCut CutSaving(double bits) const;
  // The step of a worth.
  static int StepOf(double worth);

 private:
  static constexpr int kLowestOctave = -8;
  std::array<double, kSteps> bits_{};
};

// A cut that drops every coded coefficient.
inline constexpr DropCut kDropEverything{DropWorths::kSteps, 0.0};

// The symbols of what `cut` leaves of a choice, added to `counts`; the
// choice is left as it is. `steps` are those DropWorths::Add wrote for it,
// so that cuts of one choice take ever more as they rise. Both return the
// bytes of `steps` read.
std::size_t CountKept(const ChosenBlock& choice, const DropCut& cut, const std::uint8_t* steps,
                      SymbolTotals& counts);

// Drops the coded coefficients of a choice that `cut` takes.
std::size_t ApplyCut(const ChosenBlock& choice, const DropCut& cut, const std::uint8_t* steps);

// Overwrites the coefficients of `block` with surrogates of the levels of
// `choice`, made by a Choose with the same quantizer, and zeros elsewhere.
void WriteChosenLevels(const tBLOCK& block, const BinQuantizer& quantizer,
                       const std::uint64_t* choice);

// The surrogate the plain quantizer maps to bin `k` (Q >= kMinChosenStep,
// Z >= 1): the level itself, except for bin 0, whose level -Z lies in the
// zero zone, so one below it.
inline std::int16_t SurrogateForBin(std::int32_t k, std::int16_t Q, std::int16_t Z) {
  const std::int16_t level = ReconstructedLevel(k, Q, Z);
  return k == 0 ? static_cast<std::int16_t>(level - 1) : level;
}

}  // namespace corvane
