#include "codec/optimize_bins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "coding/symbols.h"

// The trellis. Coefficients whose best coded level costs more than sending
// them to zero are zeroed outright: coding one of them would also split a run
// in two, which costs more still. The others are candidates; the cheapest
// path through them is found by dynamic programming over "the previous coded
// coefficient", the zeros in between paying their squared values and the
// price of their run. Looking back over the last few candidates (plus the
// block's start) finds nearly every saving at a fixed cost per coefficient;
// the block's end looks back over all of them.

namespace corvane {
namespace {

constexpr int kLookback = 8;
constexpr std::uint32_t kLongestRunSymbol = 65535;
constexpr std::int32_t kLargestLevel = 32767;

struct CodedChoice {
  std::int32_t bin = 0;
  double cost = 0.0;
};

double BinBits(const SymbolBits& prices, std::int32_t k) {
  if (k >= kLowestShortIndex && k <= kHighestShortIndex) {
    return prices[static_cast<std::size_t>(k + kIndexBias)];
  }
  if (k > 0) return prices[k <= 255 ? kIndexByteUp : kIndexWordUp];
  return prices[k >= -255 ? kIndexByteDown : kIndexWordDown];
}

// The symbol of a run of 1 to 65535 zeros, as the plain quantizer writes it.
std::uint8_t RunSymbol(std::uint32_t run) {
  if (run <= kLongestShortRun) return static_cast<std::uint8_t>(run);
  return run <= 255 ? kRunByte : kRunWord;
}

// Longer runs are escapes of 65535 followed by the rest, as the plain
// quantizer splits them.
double RunBits(const SymbolBits& prices, std::uint32_t run) {
  double bits = 0.0;
  for (; run > kLongestRunSymbol; run -= kLongestRunSymbol) bits += prices[kRunWord];
  return run == 0 ? bits : bits + prices[RunSymbol(run)];
}

std::uint8_t BinSymbol(std::int32_t k) {
  if (k >= kLowestShortIndex && k <= kHighestShortIndex) {
    return static_cast<std::uint8_t>(k + kIndexBias);
  }
  if (k > 0) return k <= 255 ? kIndexByteUp : kIndexWordUp;
  return k >= -255 ? kIndexByteDown : kIndexWordDown;
}

// Level m's bin: m + 1 above zero, -m below.
std::int32_t BinOf(std::int32_t m, bool negative) { return negative ? -m : m + 1; }
std::int32_t LevelOf(std::int32_t k) { return k > 0 ? k - 1 : -k; }

// The cheaper of the two levels around magnitude a.
CodedChoice BestBin(std::int32_t a, bool negative, const BinQuantizer& q,
                    const SymbolBits& prices) {
  const std::int32_t below = a < q.Z ? 0 : (a - q.Z) / q.Q;
  CodedChoice best{0, -1.0};
  for (std::int32_t m = below; m <= below + 1; ++m) {
    const std::int32_t level = q.Z + m * q.Q;
    if (level > kLargestLevel) break;
    const double error = a - level;
    const std::int32_t bin = BinOf(m, negative);
    const double cost = error * error + q.lambda * BinBits(prices, bin);
    if (best.cost < 0.0 || cost < best.cost) best = {bin, cost};
  }
  return best;
}

std::int32_t Magnitude(std::int16_t c) { return c < 0 ? -std::int32_t{c} : c; }

}  // namespace

struct BinChooser::Candidate {
  std::uint32_t position;
  std::int32_t bin;
  std::int32_t back;   // previous coded candidate on the best path, -1 for none
  double best;         // cost of coefficients 0..position with this one coded
  double zerosAfter;   // sum of squares of coefficients 0..position
};

BinChooser::BinChooser(Platform& platform, std::size_t largestBlock)
    : memory_(platform, (largestBlock + 1) * sizeof(Candidate)) {}

void CountZeroRun(TrueCounts& counts, std::uint32_t run) {
  for (; run > kLongestRunSymbol; run -= kLongestRunSymbol) ++counts[kRunWord];
  if (run > 0) ++counts[RunSymbol(run)];
}

std::int16_t SurrogateForBin(std::int32_t k, std::int16_t Q, std::int16_t Z) {
  if (k >= 1) return static_cast<std::int16_t>(Z + (k - 1) * Q);
  if (k == 0) return static_cast<std::int16_t>(-Z - 1);
  return static_cast<std::int16_t>(k * Q - Z);
}

// The prices of one block's choice in squared-error units (lambda x bits),
// with runs up to 255 looked up.
class BinChooser::Costs {
 public:
  Costs(const BinQuantizer& q, const SymbolBits& prices) : q_(q), prices_(prices) {
    for (std::uint32_t r = 0; r < shortRuns_.size(); ++r) shortRuns_[r] = q.lambda * RunBits(prices, r);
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

  double Run(std::uint32_t run) const {
    return run < shortRuns_.size() ? shortRuns_[run] : q_.lambda * RunBits(prices_, run);
  }
  std::int32_t surelyZero() const { return surelyZero_; }
  CodedChoice Coded(std::int32_t a, bool negative) const {
    return BestBin(a, negative, q_, prices_);
  }

 private:
  const BinQuantizer& q_;
  const SymbolBits& prices_;
  std::array<double, 256> shortRuns_{};
  std::int32_t surelyZero_ = 0;
};

// The cheapest path that codes the candidate at `position`, over the last
// few candidates or the block's start.
void BinChooser::Link(Candidate* candidates, std::int32_t count, std::uint32_t position,
                      double zeros, const Costs& costs, Candidate& linked) {
  linked.best = zeros + costs.Run(position);
  linked.back = -1;
  for (std::int32_t u = count - 1; u >= 0 && u >= count - kLookback; --u) {
    const Candidate& previous = candidates[u];
    const double cost = previous.best + (zeros - previous.zerosAfter) +
                        costs.Run(position - previous.position - 1);
    if (cost < linked.best) {
      linked.best = cost;
      linked.back = u;
    }
  }
}

// Forward over the block: zeros where nothing else can win, candidates
// linked to their best predecessor. Returns the number of candidates.
std::int32_t BinChooser::Forward(const tBLOCK& block, const Costs& costs,
                                 std::int16_t* surrogates, double& zeros) {
  Candidate* candidates = memory_.as<Candidate>();
  const std::size_t n = std::size_t{block.width} * block.height;
  std::int32_t count = 0;
  zeros = 0.0;  // sum of squares of the coefficients before i
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t c = block.blockbuf[i];
    const std::int32_t a = Magnitude(c);
    const double zeroCost = double{1.0} * a * a;
    surrogates[i] = 0;
    if (a > costs.surelyZero()) {
      const CodedChoice coded = costs.Coded(a, c < 0);
      if (coded.cost < zeroCost) {
        Candidate& next = candidates[count];
        next.position = static_cast<std::uint32_t>(i);
        next.bin = coded.bin;
        Link(candidates, count, next.position, zeros, costs, next);
        next.best += coded.cost;
        next.zerosAfter = zeros + zeroCost;
        ++count;
      }
    }
    zeros += zeroCost;
  }
  return count;
}

void BinChooser::Choose(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                        std::int16_t* surrogates, BinTally& tally) {
  const Costs costs(q, prices);
  double zeros = 0.0;
  const std::int32_t count = Forward(block, costs, surrogates, zeros);
  Candidate* candidates = memory_.as<Candidate>();

  // The block's end: the run after the last coded coefficient.
  const auto end = static_cast<std::uint32_t>(std::size_t{block.width} * block.height);
  double best = zeros + costs.Run(end);
  std::int32_t last = -1;
  for (std::int32_t u = 0; u < count; ++u) {
    const Candidate& previous = candidates[u];
    const double cost =
        previous.best + (zeros - previous.zerosAfter) + costs.Run(end - previous.position - 1);
    if (cost < best) {
      best = cost;
      last = u;
    }
  }
  tally.squaredError += zeros;
  Backtrack(block, q, prices, last, surrogates, tally);
}

// Back along the best path from its last coded candidate; counts do not
// depend on the order.
void BinChooser::Backtrack(const tBLOCK& block, const BinQuantizer& q, const SymbolBits& prices,
                           std::int32_t last, std::int16_t* surrogates, BinTally& tally) {
  const Candidate* candidates = memory_.as<Candidate>();
  auto next = static_cast<std::uint32_t>(std::size_t{block.width} * block.height);
  for (std::int32_t u = last; u >= 0; u = candidates[u].back) {
    const Candidate& chosen = candidates[u];
    const std::int32_t a = Magnitude(block.blockbuf[chosen.position]);
    const std::int32_t m = LevelOf(chosen.bin);
    const double error = a - (q.Z + m * q.Q);
    tally.squaredError += error * error - double{1.0} * a * a;
    tally.offsetSum += a - m * q.Q;
    ++tally.codedCount;
    tally.bits += BinBits(prices, chosen.bin) + RunBits(prices, next - chosen.position - 1);
    ++tally.counts[BinSymbol(chosen.bin)];
    CountZeroRun(tally.counts, next - chosen.position - 1);
    surrogates[chosen.position] = SurrogateForBin(chosen.bin, q.Q, q.Z);
    next = chosen.position;
  }
  tally.bits += RunBits(prices, next);
  CountZeroRun(tally.counts, next);
}

}  // namespace corvane
