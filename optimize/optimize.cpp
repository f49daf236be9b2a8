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
// about what the plain quantizer does, over a sample of the large blocks:
// the prices start from the code of the default encoder's file and settle
// over a few estimates, each refreshing the prices and zero zones for the
// next, while the step heads for the budget. On a large image the trellis
// then runs on the same sample, which tells how its sizes compare with the
// estimate's and gives the prices and zero zones of its own choice. The
// trellis chooses the bins of the whole image at the step the corrected
// estimates find, aiming a little over the budget; a file over it by a few
// per cent drops its least worthy coded coefficients until it fits (Drop),
// one that misses farther is chosen again with the estimates corrected by
// this choice.

namespace corvane {
namespace {

constexpr int kCodedBlocks = kCodedBlockCount;
constexpr double kLambdaPerStep = 0.15;
// A file this close under the budget ends the search.
constexpr double kTolerance = 0.015;
constexpr int kSettlingEstimates = 2;  // estimates in which the prices follow the counts
constexpr int kMostEstimates = 8;      // per search for the step
// Blocks this large are looked at, by the estimates and the calibrating
// trellis, in bands of kSampleBandRows rows, one in every kSampleStride.
constexpr std::size_t kSampledFrom = 4096;
constexpr std::uint32_t kSampleBandRows = 8;
constexpr std::uint32_t kSampleStride = 4;
constexpr std::size_t kSampleSlack = 64;
constexpr int kMostChoices = 3;        // passes of the trellis
// The first trellis pass aims just over the budget: its file lands within
// a few per cent of the calibrated estimate's either side, and over it,
// dropping the least worthy coded coefficients (Drop) brings it down to the
// budget closely at a fraction of a second pass's cost. A second pass, with
// the estimates corrected by the first, and a last one make sure to land
// over.
constexpr double kFirstAim = 1.01;
// On a small image the sample is most of it, and the trellis on it nearly
// a pass: the estimates are not calibrated, and the first pass aims
// farther over.
constexpr double kCalibratedUpTo = 0.4;  // sampled share of the coefficients
constexpr double kFirstAimUncalibrated = 1.03;
constexpr double kSecondAim = 1.03;
constexpr double kLastAim = 1.03;
// A file this far over the budget is not dropped down but chosen again.
constexpr double kMostDropped = 0.10;
// Dropping aims this far under the budget.
constexpr double kDropMargin = 0.003;
constexpr int kMostDropRounds = 8;
// Bytes a drop saves per byte its worths promise, at first.
constexpr double kFirstDropYield = 1.2;
constexpr std::int16_t kDroppedBlockValue = 30000;
constexpr std::int16_t kLargestStep = 32767;
constexpr double kSeedPerStep = 1.2;

using PerBlock = std::array<double, kCodedBlocks>;
using Counts = std::array<SymbolTotals, kGroupCount>;

struct Allocation {
  double delta = 12.0;
  PerBlock zeroRatio{};  // Z / Q
  std::array<SymbolBits, kGroupCount> prices{};
};

struct Trial {
  std::uint64_t bytes = 0;
  Counts counts{};
  PerBlock zeroRatio{};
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
  for (const SymbolTotals& group : counts) bytes += CodedGroupBytes(group, CountRule::Unwrapped);
  return bytes;
}

bool Fits(std::uint64_t bytes, std::uint64_t maxBytes) { return bytes <= maxBytes; }

// The trellis's coded bytes over the estimate's, at the same quantizers.
double Scale(const Trial& chosen, const Trial& estimated) {
  return static_cast<double>(chosen.bytes - kFileOverheadBytes) /
         static_cast<double>(std::max<std::uint64_t>(estimated.bytes - kFileOverheadBytes, 1));
}
std::uint64_t Aimed(std::uint64_t maxBytes, double aim) {
  return static_cast<std::uint64_t>(static_cast<double>(maxBytes) * aim);
}
bool Close(std::uint64_t bytes, std::uint64_t maxBytes) {
  return bytes <= maxBytes && static_cast<double>(bytes) >= static_cast<double>(maxBytes) * (1.0 - kTolerance);
}

// The zero zone that fits a tally's coded coefficients best, as a ratio to
// the step; the one it had when nothing was coded.
double ZeroRatioOf(const BinTally& tally, const BinQuantizer& q, double current) {
  return tally.codedCount > 0 ? tally.offsetSum / static_cast<double>(tally.codedCount) / q.Q : current;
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
    TakeSample();
  }

  bool ready() const {
    return static_cast<bool>(chooser_) && static_cast<bool>(chosen_) && static_cast<bool>(sample_);
  }
  // Whether memory the search took on the way could not be had; nothing it
  // left may be written then.
  bool outOfMemory() const { return outOfMemory_; }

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
  void TakeSample();
  double Sampled() const;  // the share of the coefficients in the sample
  template <typename Count>
  Trial OnSample(const Allocation& a, Count&& count);
  Trial Estimate(const Allocation& a);
  Trial ChooseSample(const Allocation& a);
  Trial Choose(const Allocation& a, int bitmap);
  void FindStep(Allocation& a, std::uint64_t maxBytes, double scale, OptimizeOutcome& outcome);
  std::uint64_t Drop(const Allocation& a, int bitmap, const Trial& trial, std::uint64_t maxBytes);
  void Adopt(const Allocation& a, int bitmap);

  EncoderSession& session_;
  BlockGains gains_;
  BinChooser chooser_;
  MemoryBlock chosen_;  // two bitmaps: the trial's, and the best one's
  std::array<std::size_t, kCodedBlocks> chosenOffset_{};
  // What the estimates and the calibrating trellis look at: the rows of
  // the large blocks in bands, one in kSampleStride, copied one after
  // another; the other blocks whole.
  MemoryBlock sample_;
  std::array<tBLOCK, kCodedBlocks> sampled_{};
  std::array<BlockSums, kCodedBlocks> sampleSums_{};
  std::array<double, kCodedBlocks> sampleWeight_{};  // coefficients of the block per one sampled
  bool outOfMemory_ = false;
};

bool IsSampled(const tBLOCK& block) {
  return BlockArea(block) >= kSampledFrom && block.height >= kSampleStride * kSampleBandRows;
}

std::uint16_t SampledRows(const tBLOCK& block) {
  std::uint32_t rows = 0;
  for (std::uint32_t first = kSampleBandRows; first < block.height; first += kSampleStride * kSampleBandRows)
    rows += std::min<std::uint32_t>(kSampleBandRows, block.height - first);
  return static_cast<std::uint16_t>(rows);
}

void Optimizer::TakeSample() {
  std::size_t total = 0;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const tBLOCK block = Block(b);
    if (IsSampled(block)) total += std::size_t{block.width} * SampledRows(block) + kSampleSlack;
  }
  sample_ = MemoryBlock(session_.platform(), std::max<std::size_t>(total, 1) * sizeof(std::int16_t));
  if (!sample_) return;
  std::int16_t* at = sample_.as<std::int16_t>();
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const tBLOCK block = Block(b);
    if (!IsSampled(block)) {
      sampled_[i] = block;
      sampleSums_[i] = Sums(b);
      sampleWeight_[i] = 1.0;
      continue;
    }
    const std::uint16_t rows = SampledRows(block);
    sampled_[i] = {at, block.width, rows, 0, 0};
    BlockSums& sums = sampleSums_[i];
    for (std::uint32_t first = kSampleBandRows; first < block.height; first += kSampleStride * kSampleBandRows) {
      const std::size_t length = std::size_t{block.width} * std::min<std::uint32_t>(kSampleBandRows, block.height - first);
      const std::int16_t* from = block.blockbuf + std::size_t{first} * block.width;
      for (std::size_t k = 0; k < length; ++k) {
        const std::int16_t c = from[k];
        sums.sum += c;
        sums.squares += static_cast<std::uint64_t>(std::int32_t{c} * c);
        sums.min = std::min(sums.min, c);
        sums.max = std::max(sums.max, c);
        *at++ = c;
      }
    }
    at += kSampleSlack;  // zeros, for the kernels that read past a block
    sampleWeight_[i] = static_cast<double>(BlockArea(block)) / static_cast<double>(BlockArea(sampled_[i]));
  }
}

double Optimizer::Sampled() const {
  double sampled = 0.0, all = 0.0;
  for (int b = 0; b < kCodedBlocks; ++b) {
    sampled += static_cast<double>(BlockArea(sampled_[static_cast<std::size_t>(b)]));
    all += static_cast<double>(BlockArea(Block(b)));
  }
  return sampled / all;
}

// A trial on the sample: `count` adds the tally of a block's sample, whose
// counts stand for the block's in proportion.
template <typename Count>
Trial Optimizer::OnSample(const Allocation& a, Count&& count) {
  Trial trial;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto g = static_cast<std::size_t>(GroupOf(b));
    const BinQuantizer q = QuantizerFor(a, b);
    BinTally tally;
    count(b, q, a.prices[g], tally);
    for (std::size_t s = 1; s < tally.counts.size(); ++s) {
      trial.counts[g][s] += sampleWeight_[i] == 1.0
                                ? tally.counts[s]
                                : static_cast<std::uint64_t>(std::llround(static_cast<double>(tally.counts[s]) * sampleWeight_[i]));
    }
    trial.zeroRatio[i] = ZeroRatioOf(tally, q, a.zeroRatio[i]);
  }
  trial.bytes = FileBytes(trial.counts);
  return trial;
}

Trial Optimizer::Estimate(const Allocation& a) {
  return OnSample(a, [&](int b, const BinQuantizer& q, const SymbolBits& prices, BinTally& tally) {
    chooser_.Estimate(sampled_[static_cast<std::size_t>(b)], q, prices, tally);
  });
}

// The trellis on the sample: what it makes of the quantizers the estimate
// stands in for.
Trial Optimizer::ChooseSample(const Allocation& a) {
  return OnSample(a, [&](int b, const BinQuantizer& q, const SymbolBits& prices, BinTally& tally) {
    const auto i = static_cast<std::size_t>(b);
    chooser_.Choose(sampled_[i], q, prices, sampleSums_[i], tally);
  });
}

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



// The trellis over every block, its choice kept in `bitmap`.
Trial Optimizer::Choose(const Allocation& a, int bitmap) {
  Trial trial;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto g = static_cast<std::size_t>(GroupOf(b));
    const BinQuantizer q = QuantizerFor(a, b);
    BinTally tally;
    chooser_.Choose(Block(b), q, a.prices[g], Sums(b), tally, ChosenOf(b, bitmap));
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
std::uint64_t Optimizer::Drop(const Allocation& a, int bitmap, const Trial& trial,
                              std::uint64_t maxBytes) {
  // Priced by the choice's own code, which the file carries.
  std::array<SymbolBits, kGroupCount> prices;
  for (std::size_t g = 0; g < kGroupCount; ++g) prices[g] = SymbolPrices(trial.counts[g]);
  std::array<BinQuantizer, kCodedBlocks> quantizers;
  for (int b = 0; b < kCodedBlocks; ++b) quantizers[static_cast<std::size_t>(b)] = QuantizerFor(a, b);
  const auto choiceOf = [&](int b) {
    const auto i = static_cast<std::size_t>(b);
    return ChosenBlock{Block(b), quantizers[i], prices[static_cast<std::size_t>(GroupOf(b))], ChosenOf(b, bitmap)};
  };
  // Each coded coefficient's step of worth and symbol, in order.
  std::uint64_t coded = 0;
  for (const SymbolTotals& group : trial.counts) {
    for (std::size_t s = kIndexByteUp; s < group.size(); ++s) coded += is_run(static_cast<std::uint8_t>(s)) ? 0 : group[s];
  }
  const MemoryBlock steps(session_.platform(), 2 * static_cast<std::size_t>(coded) + 1);
  if (!steps) {
    outOfMemory_ = true;
    return 0;
  }
  DropWorths worths;
  std::uint8_t* at = steps.as<std::uint8_t>();
  for (int b = 0; b < kCodedBlocks; ++b) at += worths.Add(choiceOf(b), at);
  const auto bytesAfter = [&](const DropCut& cut) {
    Counts counts{};
    const std::uint8_t* from = steps.as<std::uint8_t>();
    for (int b = 0; b < kCodedBlocks; ++b) from += CountKept(choiceOf(b), cut, from, counts[static_cast<std::size_t>(GroupOf(b))]);
    return FileBytes(counts);
  };
  // A search on the bits the worths promise: sizes fall as it rises, by
  // more than the promise, as the runs between neighbours dropped together
  // merge and the code fits what is left. The file of zero runs alone, the
  // smallest there is and no less than the callers ask for, if nothing
  // else fits.
  const double start = static_cast<double>(trial.bytes);
  const double aim = static_cast<double>(maxBytes) * (1.0 - kDropMargin);
  double tooFew = 0.0, tooFewBytes = start, enough = INFINITY, enoughBytes = 0.0;
  double promised = 8.0 * (start - aim) / kFirstDropYield;
  DropCut best = kDropEverything;
  std::uint64_t bestBytes = 0;
  for (int round = 0; round < kMostDropRounds; ++round) {
    const DropCut cut = worths.CutSaving(promised);
    const std::uint64_t bytes = bytesAfter(cut);
    if (Fits(bytes, maxBytes)) {
      if (bytes > bestBytes) {
        best = cut;
        bestBytes = bytes;
      }
      if (Close(bytes, maxBytes)) break;
      enough = promised;
      enoughBytes = static_cast<double>(bytes);
    } else {
      tooFew = promised;
      tooFewBytes = static_cast<double>(bytes);
    }
    // Between the two sizes on either side of the aim, or on from the
    // start's by the last one's yield.
    promised = std::isfinite(enough)
                   ? tooFew + (enough - tooFew) * (tooFewBytes - aim) / std::max(tooFewBytes - enoughBytes, 1.0)
                   : promised * (start - aim) / std::max(start - static_cast<double>(bytes), 1.0);
    if (std::isfinite(enough)) promised = std::clamp(promised, tooFew + (enough - tooFew) / 8, enough - (enough - tooFew) / 8);
  }
  if (bestBytes == 0) bestBytes = bytesAfter(best);
  const std::uint8_t* from = steps.as<std::uint8_t>();
  for (int b = 0; b < kCodedBlocks; ++b) from += ApplyCut(choiceOf(b), best, from);
  return bestBytes;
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
  if (Sampled() <= kCalibratedUpTo) {
    FindStep(a, maxBytes, 1.0, outcome);
    // The trellis on the sample at the step found: how its size compares
    // with the estimate's, and its own prices and zero zones.
    const Trial sampleChoice = ChooseSample(a);
    const Trial sampleEstimate = Estimate(a);
    ++outcome.trials;
    Refine(a, sampleChoice, previous);
    FindStep(a, Aimed(maxBytes, kFirstAim), Scale(sampleChoice, sampleEstimate), outcome);
  } else {
    FindStep(a, Aimed(maxBytes, kFirstAimUncalibrated), 1.0, outcome);
  }

  // The best fitting choice so far lies in bitmap `best`, if there is one.
  int best = 0;
  std::uint64_t bestBytes = 0;
  Allocation bestAllocation = a;
  for (int pass = 0; pass < kMostChoices; ++pass) {
    const int scratch = 1 - best;
    const Trial trial = Choose(a, scratch);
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
      bestBytes = Drop(a, scratch, trial, maxBytes);
      bestAllocation = a;
      if (outOfMemory_) return;
      break;
    }
    if (last) break;
    // The trellis's size over the estimate's, at the same quantizers,
    // corrects the estimates that look for the next step.
    const double scale = Scale(trial, Estimate(a));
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
  return optimizer.outOfMemory() ? CodecError::NoMemory : CodecError::None;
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
  if (error == CodecError::None) error = session.Write(out, CountRule::Unwrapped);
  if (run != nullptr) *run = session.run();
  return error;
}

}  // namespace corvane
