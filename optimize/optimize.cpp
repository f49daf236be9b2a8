#include "optimize/optimize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "codec/factor.h"
#include "codec/groups.h"
#include "optimize/optimize_bins.h"
#include "optimize/optimize_gain.h"
#include "optimize/optimize_search.h"

// One number, the pixel step delta, sets every block's quantizer: block b
// gets the step delta / sqrt(gain_b), which makes a step cost the same
// squared pixel error in every block, and all blocks share the lambda
// kLambdaPerStep x delta^2 (in squared pixel error per bit), the slope a
// uniform quantizer has at that step. Zero zones follow the coded
// coefficients: Z is refitted after every trial to the mean of |c| - m Q
// over the block's coded coefficients, the level offset that minimises
// their error.
//
// The search runs on the estimate (BinChooser::Estimate), a pass that costs
// about what the plain quantizer does: the prices start from the code of the
// default encoder's file and settle over a few estimates, each refreshing
// the prices and zero zones for the next, while the step heads for the
// budget. The trellis then chooses the bins once at the step found. Its file
// is within a few per cent of the estimate's; if it misses the tolerance,
// the ratio of the two sizes corrects the estimates for a second choice,
// priced with the trellis's own counts. A choice over the budget drops its
// least worthy coded coefficients until it fits.

namespace corvane {
namespace {

constexpr int kCodedBlocks = kCodedBlockCount;
constexpr double kLambdaPerStep = 0.15;
// A file this close under the budget ends the search.
constexpr double kTolerance = 0.015;
constexpr int kSettlingEstimates = 2;  // estimates in which the prices follow the counts
constexpr int kMostEstimates = 8;      // per search for the step
constexpr int kMostChoices = 3;        // passes of the trellis
// The first trellis pass aims this far over the budget: its file lands
// within a few per cent of the estimate's either side, mostly over, where
// dropping the least worthy coded coefficients (Drop) brings it down to the
// budget closely at a fraction of a second pass's cost. A second pass, with
// the estimates corrected by the first, aims just over; a last one, after
// two that missed, makes sure to land over.
constexpr double kFirstAim = 1.03;
constexpr double kSecondAim = 1.005;
constexpr double kLastAim = 1.03;
// A file this far over the budget is not dropped down but chosen again.
constexpr double kMostDropped = 0.06;
// Dropping aims this far under the budget, so that one round nearly always
// fits; it stops once a round fits.
constexpr double kDropMargin = 0.003;
constexpr int kMostDropRounds = 12;
constexpr std::int16_t kDroppedBlockValue = 30000;
constexpr std::int16_t kLargestStep = 32767;
constexpr double kSeedPerStep = 1.2;

using Scales = std::array<double, kCodedBlocks>;
using Counts = std::array<SymbolTotals, kGroupCount>;

struct Allocation {
  double delta = 12.0;
  Scales zeroRatio{};  // Z / Q
  std::array<SymbolBits, kGroupCount> prices{};
};

struct Trial {
  std::uint64_t bytes = 0;
  Counts counts{};
  Scales zeroRatio{};
};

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

std::uint64_t FileBytes(const Counts& counts) {
  std::uint64_t bytes = kFileOverheadBytes;
  for (const SymbolTotals& group : counts) bytes += CodedGroupBytes(group);
  return bytes;
}

bool Fits(std::uint64_t bytes, std::uint64_t maxBytes) { return bytes <= maxBytes; }
std::uint64_t Aimed(std::uint64_t maxBytes, double aim) {
  return static_cast<std::uint64_t>(static_cast<double>(maxBytes) * aim);
}
bool Close(std::uint64_t bytes, std::uint64_t maxBytes) {
  return bytes <= maxBytes && static_cast<double>(bytes) >= static_cast<double>(maxBytes) * (1.0 - kTolerance);
}

class Optimizer {
 public:
  explicit Optimizer(EncoderSession& session)
      : session_(session),
        gains_(SynthesisGains(session.state().BMPWidth, session.state().BMPHeight)),
        chooser_(session.platform(), LargestBlock()),
        chosen_(session.platform(), 2 * ChosenWords() * sizeof(std::uint64_t)) {
    std::size_t words = 0;
    for (int b = 0; b < kCodedBlocks; ++b) {
      chosenOffset_[static_cast<std::size_t>(b)] = words;
      words += ChoiceWords(BlockArea(Block(b)));
    }
  }

  bool ready() const { return static_cast<bool>(chooser_) && static_cast<bool>(chosen_); }

  void Run(std::uint64_t maxBytes, const DefaultFile& reference, OptimizeOutcome& outcome);

 private:
  Allocation Start(std::uint64_t maxBytes, const DefaultFile& reference) const;
  void Refine(Allocation& a, const Trial& trial, Counts& previous) const;
  std::size_t LargestBlock() const;
  std::size_t ChosenWords() const;
  tBLOCK Block(int b) const { return session_.state().Blocks[static_cast<std::size_t>(b)]; }
  const BlockSums& Sums(int b) const { return session_.sums()[static_cast<std::size_t>(b)]; }
  // The chosen bits of block b in bitmap 0 or 1.
  std::uint64_t* ChosenOf(int b, int bitmap) const {
    return chosen_.as<std::uint64_t>() + (bitmap == 0 ? 0 : ChosenWords()) +
           chosenOffset_[static_cast<std::size_t>(b)];
  }
  BinQuantizer QuantizerFor(const Allocation& a, int b) const;
  Trial Estimate(const Allocation& a);
  Trial Choose(const Allocation& a, int bitmap, DropWorths& worths);
  void FindStep(Allocation& a, std::uint64_t maxBytes, double scale, OptimizeOutcome& outcome);
  std::uint64_t Drop(const Allocation& a, int bitmap, std::uint64_t bytes, std::uint64_t maxBytes,
                     const DropWorths& first);
  void Adopt(const Allocation& a, int bitmap);

  EncoderSession& session_;
  BlockGains gains_;
  BinChooser chooser_;
  MemoryBlock chosen_;  // two bitmaps: the trial's, and the best one's
  std::array<std::size_t, kCodedBlocks> chosenOffset_{};
};

std::size_t Optimizer::LargestBlock() const {
  std::size_t largest = 0;
  for (int b = 0; b < kCodedBlocks; ++b) largest = std::max(largest, BlockArea(Block(b)));
  return largest;
}

std::size_t Optimizer::ChosenWords() const {
  std::size_t words = 0;
  for (int b = 0; b < kCodedBlocks; ++b) words += ChoiceWords(BlockArea(Block(b)));
  return words;
}

BinQuantizer Optimizer::QuantizerFor(const Allocation& a, int b) const {
  const auto i = static_cast<std::size_t>(b);
  BinQuantizer q;
  q.Q = Clamp16(a.delta / std::sqrt(gains_[i]), kMinChosenStep, kLargestStep);
  q.Z = Clamp16(a.zeroRatio[i] * q.Q, 1, kLargestStep);
  q.lambda = kLambdaPerStep * a.delta * a.delta / gains_[i];
  return q;
}

// The zero zone that fits a tally's coded coefficients best, as a ratio to
// the step; the one it had when nothing was coded.
double ZeroRatioOf(const BinTally& tally, const BinQuantizer& q, double current) {
  return tally.codedCount > 0 ? tally.offsetSum / static_cast<double>(tally.codedCount) / q.Q : current;
}

Trial Optimizer::Estimate(const Allocation& a) {
  Trial trial;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto g = static_cast<std::size_t>(GroupOf(b));
    const BinQuantizer q = QuantizerFor(a, b);
    BinTally tally;
    chooser_.Estimate(Block(b), q, a.prices[g], tally);
    for (std::size_t s = 0; s < tally.counts.size(); ++s) trial.counts[g][s] += tally.counts[s];
    trial.zeroRatio[i] = ZeroRatioOf(tally, q, a.zeroRatio[i]);
  }
  trial.bytes = FileBytes(trial.counts);
  return trial;
}

// The trellis over every block, its choice kept in `bitmap` and what
// dropping each of its coded coefficients is worth in `worths`.
Trial Optimizer::Choose(const Allocation& a, int bitmap, DropWorths& worths) {
  Trial trial;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto g = static_cast<std::size_t>(GroupOf(b));
    const BinQuantizer q = QuantizerFor(a, b);
    BinTally tally;
    chooser_.Choose(Block(b), q, a.prices[g], Sums(b), tally, ChosenOf(b, bitmap), &worths);
    for (std::size_t s = 0; s < tally.counts.size(); ++s) trial.counts[g][s] += tally.counts[s];
    trial.zeroRatio[i] = ZeroRatioOf(tally, q, a.zeroRatio[i]);
  }
  trial.bytes = FileBytes(trial.counts);
  return trial;
}

// Estimates that move only the step, until one whose size, as
// overhead + scale x its coded bytes, lands within the tolerance under the
// budget.
void Optimizer::FindStep(Allocation& a, std::uint64_t maxBytes, double scale,
                         OptimizeOutcome& outcome) {
  StepSearch search(maxBytes, kTolerance);
  for (int t = 0; t < kMostEstimates; ++t) {
    const Trial trial = Estimate(a);
    ++outcome.trials;
    const auto predicted = static_cast<std::uint64_t>(
        std::llround(kFileOverheadBytes + scale * static_cast<double>(trial.bytes - kFileOverheadBytes)));
    if (Close(predicted, maxBytes)) return;
    a.delta = search.Next(a.delta, predicted, true);
  }
}

// Drops the least worthy coded coefficients of the choice in `bitmap`, of
// `bytes`, until it fits; returns its size then. Each round aims at the bits
// still to save, counted as if every drop saved what it would alone.
std::uint64_t Optimizer::Drop(const Allocation& a, int bitmap, std::uint64_t bytes,
                              std::uint64_t maxBytes, const DropWorths& first) {
  const double aim = static_cast<double>(maxBytes) * (1.0 - kDropMargin);
  DropWorths worths = first;
  for (int round = 0; round <= kMostDropRounds && !Fits(bytes, maxBytes); ++round) {
    // The worths of a round after the first are those of the choice left.
    if (round > 0) {
      worths = DropWorths{};
      for (int b = 0; b < kCodedBlocks; ++b) {
        const BinQuantizer q = QuantizerFor(a, b);
        worths.Add({Block(b), q, a.prices[static_cast<std::size_t>(GroupOf(b))], ChosenOf(b, bitmap)});
      }
    }
    // The last round drops everything: the file of zero runs alone is the
    // smallest there is, and the callers ask for no less.
    const double worth = round == kMostDropRounds ? INFINITY : worths.WorthSaving(8.0 * (static_cast<double>(bytes) - aim));
    Counts counts{};
    for (int b = 0; b < kCodedBlocks; ++b) {
      const auto g = static_cast<std::size_t>(GroupOf(b));
      const BinQuantizer q = QuantizerFor(a, b);
      DropBelow({Block(b), q, a.prices[g], ChosenOf(b, bitmap)}, worth, counts[g]);
    }
    bytes = FileBytes(counts);
  }
  return bytes;
}

// Puts the quantizers in the tables and the levels chosen in `bitmap` in
// the coefficient area. Blocks 60 to 63 get values the decoder never uses;
// they are never coded.
void Optimizer::Adopt(const Allocation& a, int bitmap) {
  CodecState& state = session_.state();
  for (int b = 0; b < kBlockCount; ++b) {
    const auto i = static_cast<std::size_t>(b);
    BinQuantizer q{kDroppedBlockValue, kDroppedBlockValue, 0.0};
    if (b < kCodedBlocks) q = QuantizerFor(a, b);
    state.quanta.quantaQ[i] = state.Blocks[i].Q = q.Q;
    state.quanta.quantaZ[i] = state.Blocks[i].Z = q.Z;
  }
  for (int b = 0; b < kCodedBlocks; ++b) {
    WriteChosenLevels(Block(b), QuantizerFor(a, b), ChosenOf(b, bitmap));
  }
}

// A first step from the default file: the median of its steps in pixel
// terms, moved by how far the budget is from its size; its code as the
// first prices.
Allocation Optimizer::Start(std::uint64_t maxBytes, const DefaultFile& reference) const {
  std::vector<double> steps;
  for (int b = kCoarsestBlocks.last + 1; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    steps.push_back(reference.steps[i] * std::sqrt(gains_[i]));
  }
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  const double ratio = reference.bytes == 0 ? 1.0 : static_cast<double>(reference.bytes) / static_cast<double>(maxBytes);
  Allocation a;
  a.delta = *middle * kSeedPerStep * std::pow(ratio, -1.0 / kTypicalSizeSlope);
  a.zeroRatio.fill(1.0);
  for (std::size_t g = 0; g < kGroupCount; ++g) a.prices[g] = SymbolPrices(reference.counts[g]);
  return a;
}

// The next trial's prices come from this trial's counts and the previous
// one's: choices priced by one trial's code alone can swing between two
// codes without settling. Zero zones follow this trial's coded levels.
void Optimizer::Refine(Allocation& a, const Trial& trial, Counts& previous) const {
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    SymbolTotals blend = trial.counts[g];
    for (std::size_t s = 0; s < blend.size(); ++s) blend[s] += previous[g][s];
    a.prices[g] = SymbolPrices(blend);
  }
  previous = trial.counts;
  a.zeroRatio = trial.zeroRatio;
}

void Optimizer::Run(std::uint64_t maxBytes, const DefaultFile& reference,
                    OptimizeOutcome& outcome) {
  Allocation a = Start(maxBytes, reference);
  Counts previous{};
  StepSearch settling(maxBytes, kTolerance);
  for (int t = 0; t < kSettlingEstimates; ++t) {
    const Trial trial = Estimate(a);
    ++outcome.trials;
    Refine(a, trial, previous);
    a.delta = settling.Next(a.delta, trial.bytes, false);
  }
  FindStep(a, Aimed(maxBytes, kFirstAim), 1.0, outcome);

  // The best fitting choice so far lies in bitmap `best`, if there is one.
  int best = 0;
  std::uint64_t bestBytes = 0;
  Allocation bestAllocation = a;
  for (int pass = 0; pass < kMostChoices; ++pass) {
    const int scratch = 1 - best;
    DropWorths worths;
    const Trial trial = Choose(a, scratch, worths);
    ++outcome.trials;
    if (Fits(trial.bytes, maxBytes) && trial.bytes > bestBytes) {
      best = scratch;
      bestBytes = trial.bytes;
      bestAllocation = a;
    }
    if (Close(bestBytes, maxBytes)) break;
    const bool last = pass + 1 == kMostChoices;
    if (!Fits(trial.bytes, maxBytes) &&
        (last || static_cast<double>(trial.bytes) <= static_cast<double>(maxBytes) * (1.0 + kMostDropped))) {
      best = scratch;
      bestBytes = Drop(a, scratch, trial.bytes, maxBytes, worths);
      bestAllocation = a;
      break;
    }
    if (last) break;
    // The trellis's size over the estimate's, at the same quantizers,
    // corrects the estimates that look for the next step.
    const Trial estimate = Estimate(a);
    const double scale = static_cast<double>(trial.bytes - kFileOverheadBytes) /
                         static_cast<double>(std::max<std::uint64_t>(estimate.bytes - kFileOverheadBytes, 1));
    Refine(a, trial, previous);
    FindStep(a, Aimed(maxBytes, pass + 2 == kMostChoices ? kLastAim : kSecondAim), scale, outcome);
  }
  Adopt(bestAllocation, best);
  outcome.bytes = bestBytes;
}

}  // namespace

CodecError OptimizeForBytes(EncoderSession& session, std::uint64_t maxBytes,
                            OptimizeOutcome& outcome) {
  DefaultFile reference;
  reference.bytes = session.PriceDefault(QualityForRate(kStartRate), &reference.counts);
  reference.steps = session.state().quanta.quantaQ;
  return OptimizeFromDefault(session, maxBytes, reference, outcome);
}

CodecError OptimizeFromDefault(EncoderSession& session, std::uint64_t maxBytes,
                               const DefaultFile& reference, OptimizeOutcome& outcome) {
  outcome = {};
  Optimizer optimizer(session);
  if (!optimizer.ready()) return CodecError::NoMemory;
  optimizer.Run(maxBytes, reference, outcome);
  return CodecError::None;
}

CodecError CompressOptimized(Platform& platform, CodecState& state, const GrayImageView& image,
                             double quality, ByteSink& out, CodecRun* run,
                             const CodecOptions& options) {
  if (!(quality >= kMinQuality && quality <= kMaxQuality)) return CodecError::BadQuality;
  EncoderSession session(platform, state, image, options);
  if (session.error() != CodecError::None) return session.error();
  DefaultFile reference;
  reference.bytes = session.PriceDefault(quality, &reference.counts);
  if (reference.bytes == 0) return CodecError::GroupTooLarge;
  reference.steps = state.quanta.quantaQ;
  OptimizeOutcome outcome;
  CodecError error = OptimizeFromDefault(session, reference.bytes, reference, outcome);
  if (error == CodecError::None) error = session.Write(out);
  if (run != nullptr) *run = session.run();
  return error;
}

}  // namespace corvane
