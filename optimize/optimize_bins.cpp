#include "optimize/optimize_bins.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "coding/bins.h"
#include "coding/quantize_fast.h"
#include "coding/symbols.h"

// The trellis. Coefficients whose best coded level costs more than sending
// them to zero are zeroed outright: coding one of them would also split a run
// in two, which costs more still. The others are candidates; the cheapest
// path through them is found by dynamic programming over "the previous coded
// coefficient", the zeros in between paying their squared values and the
// price of their run. Looking back over the last few candidates (plus the
// block's start) finds nearly every saving at a fixed cost per candidate;
// the block's end looks back over all of them.
//
// Every path pays the squares of the coefficients it sends to zero, so a
// path is priced by what coding its candidates saves on that: the base of a
// candidate is the cheapest path's run prices and savings up to and including
// it. The coefficients that are no candidates lie on every path alike and
// are never visited: the candidates are found 64 at a time from the zero-zone
// bits of the magnitude below which zero always wins.

namespace corvane {
namespace {

constexpr int kLookback = 4;
constexpr std::int32_t kLargestLevel = 32767;
constexpr std::int32_t kTabledMagnitudes = 512;  // choices looked up below this
constexpr std::uint32_t kTabledRuns = 256;       // runs priced by table up to this (as 65535)

double BinBits(const SymbolBits& prices, std::int32_t k) { return prices[SymbolOfBin(k)]; }

// The symbols of a run, split as the quantizers split it.
double RunBits(const SymbolBits& prices, std::uint32_t run) {
  double bits = 0.0;
  SplitRun(run, [&](const SymbolUnit& unit) { bits += prices[unit.symbol]; });
  return bits;
}


std::int32_t Magnitude(std::int16_t c) { return c < 0 ? -std::int32_t{c} : c; }

std::size_t Words(std::size_t n) { return (n + 63) / 64; }
std::size_t BlockArea(const tBLOCK& block) { return std::size_t{block.width} * block.height; }

// How many magnitudes to look up for a block of `n` coefficients up to
// `largest`: a table entry costs about what choosing one candidate does, so
// a small block chooses every candidate afresh.
std::int32_t TabledMagnitudes(std::int32_t largest, std::size_t n) {
  const std::int32_t wanted = std::min(largest + 1, kTabledMagnitudes);
  return n >= 8 * static_cast<std::size_t>(wanted) ? wanted : 0;
}

// What coding magnitude a with its sign saves on sending it to zero (negative
// when coding wins), and the bin it is coded in.
struct Level {
  double saving;
  std::int32_t bin;
  std::uint8_t symbol;
};

// A base that never wins: the places before the first candidate.
constexpr double kNever = 1e300;

// The prices of one block's choices in squared-error units (lambda x bits):
// runs and the levels of small magnitudes looked up, and below which
// magnitude zero always wins.
class Costs {
 public:
  // Sums of the block whose magnitudes are looked up (none when `n` is 0).
  Costs(const BinQuantizer& q, const SymbolBits& prices, const BlockSums& sums, std::size_t n)
      : q_(q),
        prices_(prices),
        divider_(q.Q),
        tabled_(TabledMagnitudes(std::max(-std::int32_t{sums.min}, std::int32_t{sums.max}), n)) {
    for (std::uint32_t r = 0; r <= kTabledRuns; ++r) {
      runBits_[r] = RunBits(prices, r);
      runs_[r] = q.lambda * runBits_[r];
    }
    double cheapest = prices[kIndexByteUp];
    for (std::size_t s = kIndexByteUp; s <= kIndexWordDown; ++s) cheapest = std::min(cheapest, prices[s]);
    for (int k = kLowestShortIndex; k <= kHighestShortIndex; ++k) {
      cheapest = std::min(cheapest, BinBits(prices, k));
    }
    // Below this magnitude zero beats every level: the nearest, Z, is
    // farther than zero by more than the cheapest index symbol saves.
    const double zeroWins = (double{1.0} * q.Z * q.Z + q.lambda * cheapest) / (2.0 * q.Z);
    surelyZero_ = static_cast<std::int32_t>(std::min<double>(q.Z - 1, std::floor(zeroWins)));
    for (std::int32_t a = 0; a < tabled_; ++a) {
      for (const bool negative : {false, true}) {
        levels_[static_cast<std::size_t>(2 * a + (negative ? 1 : 0))] =
            a > surelyZero_ ? Choose(a, negative) : Level{kNever, 0, 0};
      }
    }
  }

  // Exact up to 65535 zeros; the escapes of longer runs are left out of the
  // choice (the tally counts them).
  double Run(std::uint32_t run) const { return runs_[std::min(run, kTabledRuns)]; }
  // Bits of runs of 0 to 100 zeros (0 for none).
  double ShortRunBits(std::uint32_t run) const { return runBits_[run]; }
  std::int32_t surelyZero() const { return surelyZero_; }
  Level Coded(std::int32_t a, bool negative) const {
    if (a < tabled_) return levels_[static_cast<std::size_t>(2 * a + (negative ? 1 : 0))];
    if (a <= surelyZero_) return {kNever, 0, 0};
    return Choose(a, negative);
  }

 private:
  // The cheaper of the two levels around magnitude a (a - Z < 2^16).
  Level Choose(std::int32_t a, bool negative) const {
    const std::int32_t below =
        a < q_.Z ? 0 : static_cast<std::int32_t>(divider_.quotient(static_cast<std::uint32_t>(a - q_.Z)));
    Level best{kNever, 0, 0};
    for (std::int32_t m = below; m <= below + 1; ++m) {
      const std::int64_t level = LevelMagnitude(m, q_.Q, q_.Z);
      if (level > kLargestLevel) break;
      const double error = static_cast<double>(a - level);
      const std::int32_t bin = BinOfLevel(m, negative);
      const std::uint8_t symbol = SymbolOfBin(bin);
      const double saving = error * error + q_.lambda * prices_[symbol] - double{1.0} * a * a;
      if (saving < best.saving) best = {saving, bin, symbol};
    }
    return best;
  }

  const BinQuantizer& q_;
  const SymbolBits& prices_;
  StepDivider divider_;
  std::int32_t tabled_;
  std::array<double, kTabledRuns + 1> runBits_{};
  std::array<double, kTabledRuns + 1> runs_{};
  std::array<Level, 2 * kTabledMagnitudes> levels_{};
  std::int32_t surelyZero_ = 0;
};

// The trellis's arrays, one entry per candidate of the largest block after
// kLookback places that never win, and the zero-zone bits of its
// coefficients.
struct Trellis {
  std::uint32_t* position;
  std::int32_t* back;  // previous coded candidate on the best path, -1 for none
  double* base;        // run prices and savings of the best path up to and with it
  std::uint64_t* zone;
};

std::size_t TrellisBytes(std::size_t largest) {
  return (largest + kLookback) * (sizeof(double) + 2 * sizeof(std::int32_t)) +
         (Words(largest) + 1) * sizeof(std::uint64_t);
}

Trellis Carve(const MemoryBlock& memory, std::size_t largest) {
  auto* base = memory.as<double>() + kLookback;
  auto* zone = reinterpret_cast<std::uint64_t*>(base + largest);
  auto* position = reinterpret_cast<std::uint32_t*>(zone + Words(largest) + 1) + kLookback;
  auto* back = reinterpret_cast<std::int32_t*>(position + largest) + kLookback;
  for (int k = 1; k <= kLookback; ++k) {
    base[-k] = kNever;
    position[-k] = 0;
  }
  return {position, back, base, zone};
}

// Forward over the block's candidates, each linked to its best predecessor;
// branch-free but for the loops, since which way each choice goes is not
// predictable. A magnitude that zero beats is written in the next place and
// overwritten. Returns the number of candidates.
std::int32_t Forward(const tBLOCK& block, const Costs& costs, const Trellis& at) {
  const std::size_t n = std::size_t{block.width} * block.height;
  ZoneBits(block.blockbuf, n, static_cast<std::int16_t>(costs.surelyZero()), at.zone);
  std::int32_t count = 0;
  // The cheapest of the candidates [0, far), which all lie kTabledRuns or
  // more zeros back, where every run is priced alike.
  std::int32_t far = 0, farBack = -1;
  double farBest = kNever;
  const double farRun = costs.Run(kTabledRuns);
  for (std::size_t w = 0; w < Words(n); ++w) {
    for (std::uint64_t word = at.zone[w]; word != 0; word &= word - 1) {
      const auto i = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(word)));
      for (; far < count && at.position[far] + kTabledRuns < i; ++far) {
        farBack = at.base[far] < farBest ? far : farBack;
        farBest = std::min(farBest, at.base[far]);
      }
      const std::int16_t c = block.blockbuf[i];
      const double saving = costs.Coded(Magnitude(c), c < 0).saving;
      double best = costs.Run(i);
      std::int32_t back = -1;
      back = farBest + farRun < best ? farBack : back;
      best = std::min(best, farBest + farRun);
      for (int k = 1; k <= kLookback; ++k) {
        const std::int32_t u = count - k;
        const double cost = at.base[u] + costs.Run(i - at.position[u] - 1);
        back = cost < best ? u : back;
        best = std::min(best, cost);
      }
      at.position[count] = i;
      at.back[count] = back;
      at.base[count] = best + saving;
      count += saving < 0.0 ? 1 : 0;
    }
  }
  return count;
}

// Back along the best path from its last coded candidate; counts do not
// depend on the order. Runs of 0 to 100 are counted in place 0 to 100, the
// empty run in the end symbol's place, which is then dropped.
void Backtrack(const tBLOCK& block, const BinQuantizer& q, const Costs& costs,
               const SymbolBits& prices, const Trellis& at, std::int32_t last, BinTally& tally,
               std::uint64_t* chosen) {
  SymbolTotals counts{};
  double squaredError = 0.0, bits = 0.0, offsetSum = 0.0;
  std::uint64_t coded = 0;
  auto next = static_cast<std::uint32_t>(std::size_t{block.width} * block.height);
  for (std::int32_t u = last; u >= 0; u = at.back[u]) {
    const std::uint32_t position = at.position[u];
    const std::int16_t c = block.blockbuf[position];
    const std::int32_t a = Magnitude(c);
    const Level level = costs.Coded(a, c < 0);
    const std::int32_t m = LevelOfBin(level.bin);
    const double error = static_cast<double>(a - LevelMagnitude(m, q.Q, q.Z));
    squaredError += error * error - double{1.0} * a * a;
    offsetSum += a - m * q.Q;
    ++coded;
    ++counts[level.symbol];
    bits += prices[level.symbol];
    const std::uint32_t run = next - position - 1;
    if (run <= kLongestShortRun) {
      ++counts[run];
      bits += costs.ShortRunBits(run);
    } else {
      CountRun(counts, run);
      bits += RunBits(prices, run);
    }
    if (chosen != nullptr) chosen[position / 64] |= std::uint64_t{1} << (position % 64);
    next = position;
  }
  bits += RunBits(prices, next);
  CountRun(counts, next);
  for (std::size_t s = 1; s < counts.size(); ++s) tally.counts[s] += counts[s];
  tally.squaredError += squaredError;
  tally.bits += bits;
  tally.offsetSum += offsetSum;
  tally.codedCount += coded;
}

}  // namespace

std::int16_t SurrogateForBin(std::int32_t k, std::int16_t Q, std::int16_t Z) {
  const std::int16_t level = ReconstructedLevel(k, Q, Z);
  return k == 0 ? static_cast<std::int16_t>(level - 1) : level;
}

BinChooser::BinChooser(Platform& platform, std::size_t largestBlock)
    : largest_(largestBlock), memory_(platform, TrellisBytes(largestBlock)) {}

void BinChooser::Choose(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                        const BlockSums& sums, BinTally& tally, std::uint64_t* chosen) {
  const Costs costs(q, prices, sums, BlockArea(block));
  const Trellis at = Carve(memory_, largest_);
  const std::int32_t count = Forward(block, costs, at);

  // The block's end: the run after the last coded coefficient.
  const auto end = static_cast<std::uint32_t>(std::size_t{block.width} * block.height);
  double best = costs.Run(end);
  std::int32_t last = -1;
  for (std::int32_t u = 0; u < count; ++u) {
    const double cost = at.base[u] + costs.Run(end - at.position[u] - 1);
    last = cost < best ? u : last;
    best = std::min(best, cost);
  }
  tally.squaredError += static_cast<double>(sums.squares);
  if (chosen != nullptr) std::memset(chosen, 0, Words(end) * sizeof(std::uint64_t));
  Backtrack(block, q, costs, prices, at, last, tally, chosen);
}

void WriteChosenLevels(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                       const BlockSums& sums, const std::uint64_t* chosen) {
  const std::size_t n = std::size_t{block.width} * block.height;
  const Costs costs(q, prices, sums, n);
  for (std::size_t w = 0; w < Words(n); ++w) {
    std::int16_t* const values = block.blockbuf + 64 * w;
    const std::size_t length = std::min<std::size_t>(64, n - 64 * w);
    std::array<std::int16_t, 64> levels{};
    for (std::uint64_t word = chosen[w]; word != 0; word &= word - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(word));
      const std::int16_t c = values[j];
      levels[j] = SurrogateForBin(costs.Coded(Magnitude(c), c < 0).bin, q.Q, q.Z);
    }
    std::memcpy(values, levels.data(), length * sizeof(std::int16_t));
  }
}

}  // namespace corvane
