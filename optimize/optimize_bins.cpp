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
constexpr std::int32_t kTabledLevels = 76;  // levels whose symbols are looked up: the one-byte ones
constexpr std::uint32_t kTabledRuns = 256;       // runs priced by table up to this (as 65535)

double BinBits(const SymbolBits& prices, std::int32_t k) { return prices[SymbolOfBin(k)]; }

// The symbols of a run, split as the quantizers split it.
double RunBits(const SymbolBits& prices, std::uint32_t run) {
  if (run <= kLongestRunUnit) return run == 0 ? 0.0 : prices[RunUnit(run).symbol];
  double bits = 0.0;
  SplitRun(run, [&](const SymbolUnit& unit) { bits += prices[unit.symbol]; });
  return bits;
}


std::int32_t Magnitude(std::int16_t c) { return c < 0 ? -std::int32_t{c} : c; }

std::size_t Words(std::size_t n) { return (n + 63) / 64; }

// The level below a magnitude, or 0 inside the first.
class LevelFinder {
 public:
  explicit LevelFinder(const BinQuantizer& q) : divider_(q.Q), Z_(q.Z) {}
  std::int32_t Below(std::int32_t a) const {
    return static_cast<std::int32_t>(divider_.quotient(static_cast<std::uint32_t>(std::max(a - Z_, 0))));
  }

 private:
  StepDivider divider_;
  std::int32_t Z_;
};
std::size_t BlockArea(const tBLOCK& block) { return std::size_t{block.width} * block.height; }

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
// runs and the levels with one-byte symbols looked up, and below which
// magnitude zero always wins.
class Costs {
 public:
  Costs(const BinQuantizer& q, const SymbolBits& prices)
      : q_(q), prices_(prices), divider_(q.Q) {
    // Runs up to kTabledRuns are one unit each.
    runBits_[0] = 0.0;
    for (std::uint32_t r = 1; r <= kTabledRuns; ++r) runBits_[r] = prices[RunUnit(r).symbol];
    for (std::uint32_t r = 0; r <= kTabledRuns; ++r) runs_[r] = q.lambda * runBits_[r];
    for (const bool negative : {false, true}) {
      for (std::int32_t m = 0; m < kTabledLevels; ++m) {
        const std::uint8_t symbol = SymbolOfBin(BinOfLevel(m, negative));
        levelSymbols_[negative][static_cast<std::size_t>(m)] = symbol;
        levelCosts_[negative][static_cast<std::size_t>(m)] = q.lambda * prices[symbol];
      }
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
  }

  // Exact up to 65535 zeros; the escapes of longer runs are left out of the
  // choice (the tally counts them).
  double Run(std::uint32_t run) const { return runs_[std::min(run, kTabledRuns)]; }
  // Bits of runs of 0 to 100 zeros (0 for none).
  double ShortRunBits(std::uint32_t run) const { return runBits_[run]; }
  // Bits of a run of any length.
  double RunBitsOf(std::uint32_t run) const {
    return run <= kTabledRuns ? runBits_[run] : RunBits(prices_, run);
  }
  std::int32_t surelyZero() const { return surelyZero_; }
  // The cheaper of the two levels around magnitude a.
  [[gnu::always_inline]] Level Coded(std::int32_t a, bool negative) const {
    if (a <= surelyZero_) return {kNever, 0, 0};
    const std::int32_t below =
        a < q_.Z ? 0 : static_cast<std::int32_t>(divider_.quotient(static_cast<std::uint32_t>(a - q_.Z)));
    if (below + 1 >= kTabledLevels) return Choose(a, below, negative);
    const double lower = static_cast<double>(a - q_.Z - below * q_.Q);
    const double upper = lower - q_.Q;
    const auto m = static_cast<std::size_t>(below);
    const double atLower = lower * lower + levelCosts_[negative][m];
    const double atUpper = upper * upper + levelCosts_[negative][m + 1];
    // The upper level lies past the largest coefficient only for steps
    // whose levels stop below kTabledLevels.
    const bool up = atUpper < atLower && LevelMagnitude(below + 1, q_.Q, q_.Z) <= kLargestLevel;
    const std::size_t chosen = m + (up ? 1 : 0);
    return {std::min(up ? atUpper : atLower, atLower) - double{1.0} * a * a,
            BinOfLevel(static_cast<std::int32_t>(chosen), negative), levelSymbols_[negative][chosen]};
  }

 private:
  // The same for any level, `below` being the one below a (a - Z < 2^16).
  Level Choose(std::int32_t a, std::int32_t below, bool negative) const {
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
  std::array<double, kTabledRuns + 1> runBits_{};
  std::array<double, kTabledRuns + 1> runs_{};
  // Per sign, the symbols of levels 0 to kTabledLevels - 1 and their prices.
  std::array<std::array<std::uint8_t, kTabledLevels>, 2> levelSymbols_{};
  std::array<std::array<double, kTabledLevels>, 2> levelCosts_{};
  std::int32_t surelyZero_ = 0;
};

// The smallest magnitude that coding with its nearer level saves more on
// than lambda x (its symbol's bits + `extraBits`), or a little less.
std::int32_t SmallestCoded(const BinQuantizer& q, const SymbolBits& prices, double extraBits) {
  double smallest = kLargestLevel;
  for (const std::int32_t m : {0, 1}) {
    const double level = static_cast<double>(LevelMagnitude(m, q.Q, q.Z));
    for (const bool negative : {false, true}) {
      const double bits = prices[SymbolOfBin(BinOfLevel(m, negative))] + extraBits;
      // (a - level)^2 + lambda x bits < a^2 from here on
      smallest = std::min(smallest, (level * level + q.lambda * bits) / (2.0 * level));
    }
  }
  // Farther levels only pay from half their magnitude on.
  smallest = std::min(smallest, static_cast<double>(LevelMagnitude(2, q.Q, q.Z)) / 2.0);
  return static_cast<std::int32_t>(std::clamp<double>(smallest, 1.0, kLargestLevel));
}

// The trellis's arrays, one entry per candidate of the largest block after
// kLookback places that never win, and the zero-zone bits of its
// coefficients.
struct Trellis {
  std::uint32_t* position;
  std::int32_t* back;  // previous coded candidate on the best path, -1 for none
  double* base;        // run prices and savings of the best path up to and with it
  std::int16_t* bin;   // the level it is coded at, as its bin
  std::uint8_t* symbol;
  std::uint64_t* zone;
};

std::size_t TrellisBytes(std::size_t largest) {
  return (largest + kLookback) * (sizeof(double) + 2 * sizeof(std::int32_t) + sizeof(std::int16_t) +
                                  sizeof(std::uint8_t)) +
         (Words(largest) + 1) * sizeof(std::uint64_t);
}

Trellis Carve(const MemoryBlock& memory, std::size_t largest) {
  auto* base = memory.as<double>() + kLookback;
  auto* zone = reinterpret_cast<std::uint64_t*>(base + largest);
  auto* position = reinterpret_cast<std::uint32_t*>(zone + Words(largest) + 1) + kLookback;
  auto* back = reinterpret_cast<std::int32_t*>(position + largest) + kLookback;
  auto* bin = reinterpret_cast<std::int16_t*>(back + largest);
  auto* symbol = reinterpret_cast<std::uint8_t*>(bin + largest);
  for (int k = 1; k <= kLookback; ++k) {
    base[-k] = kNever;
    position[-k] = 0;
  }
  return {position, back, base, bin, symbol, zone};
}

// The block's candidates and their levels, each priced on its own: no chain
// ties one to the next, so this runs at the processor's width. Those that
// coding alone loses on are left out: neither a path through them nor the
// runs they would split can win. Returns their number; the saving of each
// is left in its base.
std::int32_t Candidates(const tBLOCK& block, const Costs& costs, const Trellis& at) {
  const std::size_t n = std::size_t{block.width} * block.height;
  ZoneBits(block.blockbuf, n, static_cast<std::int16_t>(costs.surelyZero()), at.zone);
  std::int32_t found = 0;
  for (std::size_t w = 0; w < Words(n); ++w) {
    for (std::uint64_t word = at.zone[w]; word != 0; word &= word - 1)
      at.position[found++] = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(word)));
  }
  std::int32_t kept = 0;
  for (std::int32_t k = 0; k < found; ++k) {
    const std::uint32_t i = at.position[k];
    const std::int16_t c = block.blockbuf[i];
    const Level level = costs.Coded(Magnitude(c), c < 0);
    at.position[kept] = i;
    at.base[kept] = level.saving;
    at.bin[kept] = static_cast<std::int16_t>(level.bin);
    at.symbol[kept] = level.symbol;
    kept += level.saving < 0.0 ? 1 : 0;
  }
  return kept;
}

// Forward over the candidates, each linked to its best predecessor;
// branch-free but for the loops, since which way each choice goes is not
// predictable. The last kLookback places are kept in registers: each base
// depends on the one before, and a round trip through memory would add its
// latency to every step.
void Forward(const Costs& costs, const Trellis& at, std::int32_t count) {
  static_assert(kLookback == 4, "the places kept below");
  // The cheapest of the candidates [0, far), which all lie kTabledRuns or
  // more zeros back, where every run is priced alike.
  std::int32_t far = 0, farBack = -1;
  double farBest = kNever;
  const double farRun = costs.Run(kTabledRuns);
  double base1 = kNever, base2 = kNever, base3 = kNever, base4 = kNever;
  std::uint32_t at1 = 0, at2 = 0, at3 = 0, at4 = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint32_t i = at.position[k];
    for (; far < k && at.position[far] + kTabledRuns < i; ++far) {
      farBack = at.base[far] < farBest ? far : farBack;
      farBest = std::min(farBest, at.base[far]);
    }
    // From the block's start, or from far back.
    double best = costs.Run(i);
    std::int32_t back = -1;
    back = farBest + farRun < best ? farBack : back;
    best = std::min(best, farBest + farRun);
    const double from4 = base4 + costs.Run(i - at4 - 1);
    const double from3 = base3 + costs.Run(i - at3 - 1);
    const double from2 = base2 + costs.Run(i - at2 - 1);
    back = from4 < best ? k - 4 : back;
    best = std::min(best, from4);
    back = from3 < best ? k - 3 : back;
    best = std::min(best, from3);
    back = from2 < best ? k - 2 : back;
    best = std::min(best, from2);
    // The one just found last, on the chain.
    const double from1 = base1 + costs.Run(i - at1 - 1);
    back = from1 < best ? k - 1 : back;
    best = std::min(best, from1);
    const double base = at.base[k] + best;
    at.back[k] = back;
    at.base[k] = base;
    base4 = base3;
    base3 = base2;
    base2 = base1;
    base1 = base;
    at4 = at3;
    at3 = at2;
    at2 = at1;
    at1 = i;
  }
}

// What dropping the coded coefficient at `position` saves, given the coded
// ones before and after it (-1 and the block's end for none): its symbol,
// and the two runs around it become one.
double DropBits(const SymbolBits& prices, std::uint8_t symbol, std::int64_t before,
                std::uint32_t position, std::uint32_t after) {
  const auto left = static_cast<std::uint32_t>(position - before - 1);
  const std::uint32_t right = after - position - 1;
  return prices[symbol] + RunBits(prices, left) + RunBits(prices, right) - RunBits(prices, left + 1 + right);
}

// Back along the best path from its last coded candidate; counts do not
// depend on the order. Runs of 0 to 100 are counted in place 0 to 100, the
// empty run in the end symbol's place, which is then dropped.
void Backtrack(const tBLOCK& block, const BinQuantizer& q, const Costs& costs,
               const SymbolBits& prices, const Trellis& at, std::int32_t last, BinTally& tally,
               std::uint64_t* choice) {
  const std::size_t words = Words(BlockArea(block));
  const LevelFinder levels(q);
  SymbolTotals counts{};
  double squaredError = 0.0, bits = 0.0, offsetSum = 0.0;
  std::uint64_t coded = 0;
  auto next = static_cast<std::uint32_t>(std::size_t{block.width} * block.height);
  for (std::int32_t u = last; u >= 0; u = at.back[u]) {
    const std::uint32_t position = at.position[u];
    const std::int32_t a = Magnitude(block.blockbuf[position]);
    const std::int32_t m = LevelOfBin(at.bin[u]);
    const double error = static_cast<double>(a - LevelMagnitude(m, q.Q, q.Z));
    squaredError += error * error - double{1.0} * a * a;
    offsetSum += a - m * q.Q;
    ++coded;
    ++counts[at.symbol[u]];
    bits += prices[at.symbol[u]];
    const std::uint32_t run = next - position - 1;
    if (run <= kLongestShortRun) {
      ++counts[run];
      bits += costs.ShortRunBits(run);
    } else {
      CountRun(counts, run);
      bits += RunBits(prices, run);
    }
    if (choice != nullptr) {
      const std::uint64_t bit = std::uint64_t{1} << (position % 64);
      choice[position / 64] |= bit;
      if (m > levels.Below(a)) choice[words + position / 64] |= bit;
    }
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


// Calls visit(position, magnitude, level, negative) for the coded
// coefficients of a choice, in order.
template <typename Visit>
void ForEachChosen(const tBLOCK& block, const BinQuantizer& q, const std::uint64_t* choice,
                   Visit&& visit) {
  const std::size_t n = BlockArea(block);
  const std::size_t words = Words(n);
  const LevelFinder levels(q);
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t up = choice[words + w];
    for (std::uint64_t word = choice[w]; word != 0; word &= word - 1) {
      const auto j = static_cast<unsigned>(std::countr_zero(word));
      const std::int16_t c = block.blockbuf[64 * w + j];
      const std::int32_t a = Magnitude(c);
      visit(static_cast<std::uint32_t>(64 * w + j), a, levels.Below(a) + static_cast<std::int32_t>((up >> j) & 1), c < 0);
    }
  }
}

// Calls visit(position, worth, bits, symbol) for the coded coefficients of
// a choice: the error dropping one adds over lambda x the bits it saves.
template <typename Visit>
void ForEachDrop(const ChosenBlock& choice, Visit&& visit) {
  const BinQuantizer& q = choice.quantizer;
  const auto n = static_cast<std::uint32_t>(BlockArea(choice.block));
  // One coefficient behind: its drop depends on the next coded one.
  std::int64_t before = -1;
  std::int64_t held = -1;
  double heldAdded = 0.0;
  std::uint8_t heldSymbol = 0;
  auto release = [&](std::uint32_t after) {
    if (held < 0) return;
    const double bits = DropBits(choice.prices, heldSymbol, before, static_cast<std::uint32_t>(held), after);
    // One whose drop would cost bits (a run symbol where there was none,
    // between two coded neighbours) is never worth dropping.
    visit(static_cast<std::uint32_t>(held), bits > 0.0 ? heldAdded / (q.lambda * bits) : INFINITY, bits, heldSymbol);
    before = held;
  };
  ForEachChosen(choice.block, q, choice.choice, [&](std::uint32_t position, std::int32_t a, std::int32_t m, bool negative) {
    release(position);
    held = position;
    const double error = static_cast<double>(a - LevelMagnitude(m, q.Q, q.Z));
    heldAdded = double{1.0} * a * a - error * error;
    heldSymbol = SymbolOfBin(BinOfLevel(m, negative));
  });
  release(n);
}

}  // namespace

void BinChooser::Estimate(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                          BinTally& tally) {
  const std::size_t n = BlockArea(block);
  std::uint64_t* const zone = Carve(memory_, largest_).zone;
  ZoneBits(block.blockbuf, n, static_cast<std::int16_t>(SmallestCoded(q, prices, kRunSplitBits)), zone);
  const StepDivider divider(q.Q);
  const std::int32_t Z = q.Z;
  const auto roundUp = static_cast<std::int32_t>(kEstimateRoundUp * q.Q);
  SymbolTotals& counts = tally.counts;
  std::int64_t offsetSum = 0;
  std::uint64_t coded = 0;
  std::size_t next = 0;  // first coefficient after the last coded one
  for (std::size_t w = 0; w < Words(n); ++w) {
    for (std::uint64_t word = zone[w]; word != 0; word &= word - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(word));
      const std::int16_t c = block.blockbuf[i];
      const std::int32_t a = Magnitude(c);
      const std::int32_t above = a - Z + roundUp;
      const std::int32_t m = above <= 0 ? 0 : static_cast<std::int32_t>(divider.quotient(static_cast<std::uint32_t>(above)));
      CountRun(counts, static_cast<std::uint32_t>(i - next));
      ++counts[SymbolOfBin(BinOfLevel(m, c < 0))];
      offsetSum += a - m * q.Q;
      ++coded;
      next = i + 1;
    }
  }
  CountRun(counts, static_cast<std::uint32_t>(n - next));
  tally.offsetSum += static_cast<double>(offsetSum);
  tally.codedCount += coded;
}

int DropWorths::StepOf(double worth) {
  // The exponent and the three leading bits of the fraction: the octave
  // and the eighth of it that the worth lies in.
  // (memcpy rather than std::bit_cast, which the WebAssembly build's
  // library lacks.)
  const double positive = std::max(worth, 0.0);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &positive, sizeof bits);
  const auto eighths =
      static_cast<std::int64_t>(bits >> 49) - ((std::int64_t{1023} + kLowestOctave) << 3);
  return static_cast<int>(std::clamp<std::int64_t>(eighths, 0, kSteps - 1));
}

void DropWorths::Add(double worth, double bits) { bits_[static_cast<std::size_t>(StepOf(worth))] += bits; }

std::size_t DropWorths::Add(const ChosenBlock& choice, std::uint8_t* steps) {
  std::size_t coded = 0;
  ForEachDrop(choice, [&](std::uint32_t, double worth, double bits, std::uint8_t symbol) {
    const int step = StepOf(worth);
    bits_[static_cast<std::size_t>(step)] += bits;
    steps[2 * coded] = static_cast<std::uint8_t>(step);
    steps[2 * coded + 1] = symbol;
    ++coded;
  });
  return 2 * coded;
}

DropCut DropWorths::CutSaving(double bits) const {
  double saved = 0.0;
  for (int step = 0; step < kSteps; ++step) {
    const double here = bits_[static_cast<std::size_t>(step)];
    if (saved + here >= bits) return {step, here > 0.0 ? (bits - saved) / here : 0.0};
    saved += here;
  }
  return kDropEverything;
}

namespace {

// Whether `cut` takes the coded coefficient at `position`, in this step. A
// multiplicative hash of the place spreads the share of the cut's step
// evenly over the block.
bool Takes(const DropCut& cut, std::uint32_t position, int step) {
  return step < cut.step ||
         (step == cut.step && ((position * 2654435761u) >> 22) < static_cast<std::uint32_t>(cut.share * 1024.0));
}

}  // namespace

// Calls visit(position, step, symbol) for the coded coefficients of a
// choice, with the steps and symbols DropWorths::Add wrote for it; returns
// the bytes of those read.
template <typename Visit>
std::size_t ForEachStep(const ChosenBlock& choice, const std::uint8_t* steps, Visit&& visit) {
  const std::size_t words = Words(BlockArea(choice.block));
  const std::uint8_t* at = steps;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t word = choice.choice[w]; word != 0; word &= word - 1) {
      visit(static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(word))), at[0], at[1]);
      at += 2;
    }
  }
  return static_cast<std::size_t>(at - steps);
}

std::size_t CountKept(const ChosenBlock& choice, const DropCut& cut, const std::uint8_t* steps,
                      SymbolTotals& counts) {
  std::uint32_t next = 0;
  const std::size_t read = ForEachStep(choice, steps, [&](std::uint32_t position, int step, std::uint8_t symbol) {
    if (Takes(cut, position, step)) return;
    CountRun(counts, position - next);
    ++counts[symbol];
    next = position + 1;
  });
  CountRun(counts, static_cast<std::uint32_t>(BlockArea(choice.block)) - next);
  return read;
}

std::size_t ApplyCut(const ChosenBlock& choice, const DropCut& cut, const std::uint8_t* steps) {
  // The walk has read a word of the bitmap before it hands over a
  // coefficient of it, so the bit can go at once.
  return ForEachStep(choice, steps, [&](std::uint32_t position, int step, std::uint8_t) {
    if (Takes(cut, position, step)) choice.choice[position / 64] &= ~(std::uint64_t{1} << (position % 64));
  });
}


BinChooser::BinChooser(Platform& platform, std::size_t largestBlock)
    : largest_(largestBlock), memory_(platform, TrellisBytes(largestBlock)) {}

void BinChooser::Choose(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                        const BlockSums& sums, BinTally& tally, std::uint64_t* choice) {
  const Costs costs(q, prices);
  const Trellis at = Carve(memory_, largest_);
  const std::int32_t count = Candidates(block, costs, at);
  Forward(costs, at, count);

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
  if (choice != nullptr) std::memset(choice, 0, ChoiceWords(end) * sizeof(std::uint64_t));
  Backtrack(block, q, costs, prices, at, last, tally, choice);
}

void WriteChosenLevels(const tBLOCK& block, const BinQuantizer& q, const std::uint64_t* choice) {
  const std::size_t n = BlockArea(block);
  // Surrogates replace the coefficients they are made from: a word's are
  // gathered before it is cleared.
  std::array<std::int16_t, 64> kept;
  std::array<std::uint8_t, 64> places;
  std::size_t count = 0, word = 0;
  auto flush = [&] {
    std::int16_t* const values = block.blockbuf + 64 * word;
    std::fill_n(values, std::min<std::size_t>(64, n - 64 * word), std::int16_t{0});
    for (std::size_t k = 0; k < count; ++k) values[places[k]] = kept[k];
    count = 0;
  };
  ForEachChosen(block, q, choice, [&](std::uint32_t position, std::int32_t, std::int32_t m, bool negative) {
    for (; word < position / 64; ++word) flush();
    kept[count] = SurrogateForBin(BinOfLevel(m, negative), q.Q, q.Z);
    places[count++] = static_cast<std::uint8_t>(position % 64);
  });
  for (; word < Words(n); ++word) flush();
}

}  // namespace corvane
