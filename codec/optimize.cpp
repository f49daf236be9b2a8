#include "codec/optimize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "codec/factor.h"
#include "codec/groups.h"
#include "codec/optimize_bins.h"
#include "codec/optimize_gain.h"

// One number, the pixel step delta, sets every block's quantizer: block b
// gets the step delta x scale_b / sqrt(gain_b), which makes a step cost the
// same squared pixel error in every block, and all blocks share the lambda
// kLambdaPerStep x delta^2 (in squared pixel error per bit), the slope a
// uniform quantizer has at that step. The scales start at 1; once the prices
// have settled each block tries a few around it and keeps the one with the
// least error + lambda x bits at the shared lambda. Zero zones follow the
// coded coefficients: Z is refitted after every trial to the mean of
// |c| - m Q over the block's coded coefficients, the level offset that
// minimises their error.
//
// The search for the size is a secant on log size against log delta, kept
// inside the bracket of trials that fell on either side of the budget. Every
// trial also refreshes the prices and zero zones for the next, so the trial
// that is finally written was priced with the code of a trial just like it.

namespace corvane {
namespace {

constexpr int kCodedBlocks = 60;
constexpr double kLambdaPerStep = 0.15;
constexpr double kTolerance = 0.015;
constexpr int kMaxTrials = 14;
constexpr int kSettlingTrials = 2;  // trials before a size may be accepted
constexpr std::int16_t kDroppedBlockValue = 30000;
constexpr std::int16_t kLargestStep = 32767;
constexpr double kSeedPerStep = 1.2;
constexpr double kSeedSlope = -0.65;  // d log size / d log delta, typically
constexpr double kStepScales[] = {0.84, 1.0, 1.19};

using Scales = std::array<double, kCodedBlocks>;

struct Allocation {
  double delta = 12.0;
  Scales stepScale{};
  Scales zeroRatio{};  // Z / Q
  std::array<SymbolBits, kGroupCount> prices{};
};

struct Trial {
  std::uint64_t bytes = 0;
  double error = 0.0;  // squared pixel error of the coded blocks, estimated
  std::array<TrueCounts, kGroupCount> counts{};
  Scales zeroRatio{};
};

// Prices before any trial: short runs and small indices cheap, the rest dear.
SymbolBits PriorPrices() {
  TrueCounts prior{};
  for (std::size_t s = 1; s < prior.size(); ++s) prior[s] = 1;
  for (int r = 1; r <= 100; ++r) prior[static_cast<std::size_t>(r)] += static_cast<std::uint64_t>(4000 / (r * r));
  for (int k = -73; k <= 74; ++k) {
    const int magnitude = k > 0 ? k : 1 - k;
    prior[static_cast<std::size_t>(k + 180)] +=
        static_cast<std::uint64_t>(40000 / (magnitude * magnitude));
  }
  return SymbolPrices(prior);
}

std::int16_t Clamp16(double value, std::int16_t low, std::int16_t high) {
  return static_cast<std::int16_t>(std::clamp(std::round(value), static_cast<double>(low), static_cast<double>(high)));
}

std::size_t BlockArea(const tBLOCK& block) { return std::size_t{block.width} * block.height; }

int GroupOf(int block) {
  for (int g = 0; g < kGroupCount; ++g) {
    if (block <= kBlockGroups[static_cast<std::size_t>(g)].last) return g;
  }
  return kGroupCount - 1;
}

std::size_t Words(std::size_t n) { return (n + 63) / 64; }

class Optimizer {
 public:
  explicit Optimizer(EncoderSession& session)
      : session_(session),
        gains_(SynthesisGains(session.state().BMPWidth, session.state().BMPHeight)),
        chooser_(session.platform(), LargestBlock()),
        chosen_(session.platform(), 2 * ChosenWords() * sizeof(std::uint64_t)) {}

  bool ready() const { return static_cast<bool>(chooser_) && static_cast<bool>(chosen_); }

  void Run(std::uint64_t maxBytes, OptimizeOutcome& outcome);

 private:
  using Counts = std::array<TrueCounts, kGroupCount>;
  double SeedDelta(std::uint64_t maxBytes);
  Allocation Start(std::uint64_t maxBytes);
  void Refine(Allocation& a, const Trial& trial, Counts& previous);

  std::size_t LargestBlock() const;
  std::size_t ChosenWords() const;
  tBLOCK Block(int b) const { return session_.state().Blocks[static_cast<std::size_t>(b)]; }
  std::uint64_t Squares(int b) const { return session_.sums()[static_cast<std::size_t>(b)].squares; }
  // The chosen bits of block b in bitmap 0 or 1.
  std::uint64_t* ChosenOf(int b, int bitmap) const;
  BinQuantizer QuantizerFor(const Allocation& a, int b, double scale) const;
  double Lambda(const Allocation& a, int b) const;
  Trial Evaluate(const Allocation& a);
  void ChooseScales(Allocation& a);
  void Adopt(const Allocation& a, bool allZero);

  EncoderSession& session_;
  BlockGains gains_;
  BinChooser chooser_;
  MemoryBlock chosen_;  // two bitmaps: the trial's, and the best one's
  std::array<std::size_t, kCodedBlocks> chosenOffset_{};
  int trialBitmap_ = 0;
};

std::size_t Optimizer::LargestBlock() const {
  std::size_t largest = 0;
  for (int b = 0; b < kCodedBlocks; ++b) largest = std::max(largest, BlockArea(Block(b)));
  return largest;
}

std::size_t Optimizer::ChosenWords() const {
  std::size_t words = 0;
  for (int b = 0; b < kCodedBlocks; ++b) words += Words(BlockArea(Block(b)));
  return words;
}

// A trial's choice is kept as a bit per coefficient, until one is adopted.
std::uint64_t* Optimizer::ChosenOf(int b, int bitmap) const {
  std::size_t offset = bitmap == 0 ? 0 : ChosenWords();
  for (int k = 0; k < b; ++k) offset += Words(BlockArea(Block(k)));
  return chosen_.as<std::uint64_t>() + offset;
}

double Optimizer::Lambda(const Allocation& a, int b) const {
  return kLambdaPerStep * a.delta * a.delta / gains_[static_cast<std::size_t>(b)];
}

BinQuantizer Optimizer::QuantizerFor(const Allocation& a, int b, double scale) const {
  const auto i = static_cast<std::size_t>(b);
  BinQuantizer q;
  q.Q = Clamp16(a.delta * scale / std::sqrt(gains_[i]), kMinChosenStep, kLargestStep);
  q.Z = Clamp16(a.zeroRatio[i] * q.Q, 1, kLargestStep);
  q.lambda = Lambda(a, b);
  return q;
}

Trial Optimizer::Evaluate(const Allocation& a) {
  Trial trial;
  trial.bytes = kFileOverheadBytes;
  trial.zeroRatio = a.zeroRatio;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const int g = GroupOf(b);
    const BinQuantizer q = QuantizerFor(a, b, a.stepScale[i]);
    BinTally tally;
    chooser_.Choose(Block(b), q, a.prices[static_cast<std::size_t>(g)], Squares(b), tally,
                    ChosenOf(b, trialBitmap_));
    trial.error += gains_[i] * tally.squaredError;
    TrueCounts& counts = trial.counts[static_cast<std::size_t>(g)];
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] += tally.counts[s];
    if (tally.codedCount > 0) {
      trial.zeroRatio[i] = tally.offsetSum / static_cast<double>(tally.codedCount) / q.Q;
    }
  }
  for (const TrueCounts& counts : trial.counts) trial.bytes += CodedGroupBytes(counts);
  return trial;
}

// Each block on its own, at the shared lambda: the step scale with the least
// error + lambda x bits.
void Optimizer::ChooseScales(Allocation& a) {
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const SymbolBits& prices = a.prices[static_cast<std::size_t>(GroupOf(b))];
    double bestCost = -1.0;
    for (const double scale : kStepScales) {
      const BinQuantizer q = QuantizerFor(a, b, scale);
      BinTally tally;
      chooser_.Choose(Block(b), q, prices, Squares(b), tally);
      const double cost = tally.squaredError + q.lambda * tally.bits;
      if (bestCost < 0.0 || cost < bestCost) {
        bestCost = cost;
        a.stepScale[i] = scale;
      }
    }
  }
}

// Puts the adopted trial's quantizers in the tables and its levels in the
// coefficient area. Blocks 60 to 63 keep the values the plain encoder gives
// them; they are never coded.
void Optimizer::Adopt(const Allocation& a, bool allZero) {
  CodecState& state = session_.state();
  for (int b = 0; b < kBlockCount; ++b) {
    const auto i = static_cast<std::size_t>(b);
    BinQuantizer q{kDroppedBlockValue, kDroppedBlockValue, 0.0};
    if (b < kCodedBlocks) q = QuantizerFor(a, b, a.stepScale[i]);
    state.quanta.quantaQ[i] = state.Blocks[i].Q = q.Q;
    state.quanta.quantaZ[i] = state.Blocks[i].Z = q.Z;
  }
  const tBLOCK last = Block(kCodedBlocks - 1);
  const auto coded = static_cast<std::size_t>(last.blockbuf + BlockArea(last) - Block(0).blockbuf);
  if (allZero) {
    std::memset(Block(0).blockbuf, 0, coded * sizeof(std::int16_t));
    return;
  }
  for (int b = 0; b < kCodedBlocks; ++b) {
    WriteChosenLevels(Block(b), QuantizerFor(a, b, a.stepScale[static_cast<std::size_t>(b)]),
                      a.prices[static_cast<std::size_t>(GroupOf(b))], ChosenOf(b, 1 - trialBitmap_));
  }
}

// Where to try next: the secant through the last two settled trials in
// log-log, or a typical slope before there are two, kept inside the bracket
// of settled trials on either side of the budget. Trials before the prices
// and scales have settled only move the step. A settled trial that
// contradicts the bracket (prices still drift a little) replaces the bound
// it contradicts.
class DeltaSearch {
 public:
  explicit DeltaSearch(std::uint64_t maxBytes)
      : aim_(std::log(static_cast<double>(maxBytes) * (1.0 - kTolerance / 2))) {}

  double Next(double delta, std::uint64_t bytes, bool fits, bool settled) {
    const double x = std::log(delta), y = std::log(static_cast<double>(bytes));
    double slope = kSeedSlope;
    if (settled) {
      Bound(x, fits);
      if (havePoint_ && std::abs(x - lastX_) > 1e-6) slope = (y - lastY_) / (x - lastX_);
      lastX_ = x;
      lastY_ = y;
      havePoint_ = true;
    }
    slope = std::clamp(slope, -4.0, -0.25);
    double next = x + (aim_ - y) / slope;
    if (next <= tooLargeAt_ || next >= fitsAt_) {
      const double low = std::isfinite(tooLargeAt_) ? tooLargeAt_ : fitsAt_ - 1.0;
      const double high = std::isfinite(fitsAt_) ? fitsAt_ : tooLargeAt_ + 1.0;
      next = (low + high) / 2;
    }
    return std::exp(next);
  }

 private:
  void Bound(double x, bool fits) {
    if (fits) {
      fitsAt_ = std::min(fitsAt_, x);
      if (tooLargeAt_ >= x) tooLargeAt_ = -INFINITY;
    } else {
      tooLargeAt_ = std::max(tooLargeAt_, x);
      if (fitsAt_ <= x) fitsAt_ = INFINITY;
    }
  }

  double aim_;
  double tooLargeAt_ = -INFINITY;
  double fitsAt_ = INFINITY;
  double lastX_ = 0.0, lastY_ = 0.0;
  bool havePoint_ = false;
};

// A first step from the plain encoder's at the start factor: the median of
// its steps in pixel terms, moved by how far the budget is from its size.
double Optimizer::SeedDelta(std::uint64_t maxBytes) {
  const std::uint64_t bytes = session_.PriceDefault(QualityForRate(kStartRate));
  std::vector<double> steps;
  for (int b = 4; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    steps.push_back(session_.state().quanta.quantaQ[i] * std::sqrt(gains_[i]));
  }
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  const double ratio = static_cast<double>(bytes) / static_cast<double>(maxBytes);
  return *middle * kSeedPerStep * std::pow(ratio, -1.0 / kSeedSlope);
}

Allocation Optimizer::Start(std::uint64_t maxBytes) {
  Allocation a;
  a.delta = SeedDelta(maxBytes);
  a.stepScale.fill(1.0);
  a.zeroRatio.fill(1.0);
  a.prices.fill(PriorPrices());
  return a;
}

// The next trial's prices come from this trial's counts and the previous
// one's: choices priced by one trial's code alone can swing between two
// codes without settling. Zero zones follow this trial's coded levels.
void Optimizer::Refine(Allocation& a, const Trial& trial, Counts& previous) {
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    TrueCounts blend = trial.counts[g];
    for (std::size_t s = 0; s < blend.size(); ++s) blend[s] += previous[g][s];
    a.prices[g] = SymbolPrices(blend);
  }
  previous = trial.counts;
  a.zeroRatio = trial.zeroRatio;
}

void Optimizer::Run(std::uint64_t maxBytes, OptimizeOutcome& outcome) {
  Allocation a = Start(maxBytes);
  DeltaSearch search(maxBytes);
  Allocation best;
  std::uint64_t bestBytes = 0;
  Counts previous{};
  for (int t = 0; t < kMaxTrials; ++t) {
    if (t == kSettlingTrials - 1) ChooseScales(a);
    const Trial trial = Evaluate(a);
    ++outcome.trials;
    const bool fits = trial.bytes <= maxBytes;
    if (fits && trial.bytes > bestBytes) {  // its bitmap is kept
      best = a;
      bestBytes = trial.bytes;
      trialBitmap_ = 1 - trialBitmap_;
    }
    const bool close = fits && static_cast<double>(trial.bytes) >=
                                   static_cast<double>(maxBytes) * (1.0 - kTolerance);
    if (close && t >= kSettlingTrials) break;
    Refine(a, trial, previous);
    a.delta = search.Next(a.delta, trial.bytes, fits, t >= kSettlingTrials);
  }
  if (bestBytes == 0) {  // nothing fitted: every coefficient to zero
    Adopt(a, true);
    outcome.bytes = session_.SmallestFileBytes();
    return;
  }
  Adopt(best, false);
  outcome.bytes = bestBytes;
}

}  // namespace

CodecError OptimizeForBytes(EncoderSession& session, std::uint64_t maxBytes,
                            OptimizeOutcome& outcome) {
  outcome = {};
  Optimizer optimizer(session);
  if (!optimizer.ready()) return CodecError::NoMemory;
  optimizer.Run(maxBytes, outcome);
  return CodecError::None;
}

CodecError CompressOptimized(Platform& platform, CodecState& state, const GrayImageView& image,
                             double quality, ByteSink& out, CodecRun* run,
                             std::uint64_t maxPixels) {
  if (!(quality >= kMinQuality && quality <= kMaxQuality)) return CodecError::BadQuality;
  EncoderSession session(platform, state, image, maxPixels);
  if (session.error() != CodecError::None) return session.error();
  const std::uint64_t budget = session.PriceDefault(quality);
  if (budget == 0) return CodecError::GroupTooLarge;
  OptimizeOutcome outcome;
  CodecError error = OptimizeForBytes(session, budget, outcome);
  if (error == CodecError::None) error = session.Write(out);
  if (run != nullptr) *run = session.run();
  return error;
}

}  // namespace corvane
