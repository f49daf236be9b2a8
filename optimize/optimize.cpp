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
// The prices start from the code of the default encoder's file, which has
// about the size sought. Every trial refreshes the prices and zero zones for
// the next, so the trial that is finally written was priced with the code of
// a trial just like it, and moves the step towards the budget (StepSearch).
//
// On a large image the trials run on a sample first: bands of rows, one in
// kSampleStride of every block, whose symbol counts stand for the block's in
// proportion. Only once a sampled trial lands within the tolerance do the
// trials take the whole image, which then needs a trial or two more.

namespace corvane {
namespace {

constexpr int kCodedBlocks = kCodedBlockCount;
constexpr double kLambdaPerStep = 0.15;
constexpr double kTolerance = 0.015;
// A whole-image trial this close under the budget ends the search: each one
// costs as much as eight sampled ones, and the last half per cent of size is
// worth a few hundredths of a decibel.
constexpr double kWholeTolerance = 0.02;
constexpr int kSettlingTrials = 3;  // trials in which the prices follow the counts
constexpr int kMaxSampledTrials = 6;
constexpr int kMaxWholeTrials = 6;
constexpr std::int16_t kDroppedBlockValue = 30000;
constexpr std::int16_t kLargestStep = 32767;
constexpr double kSeedPerStep = 1.2;
constexpr double kStepScales[] = {0.84, 1.0, 1.19};
// Sampling pays once the coded blocks hold this many coefficients.
constexpr std::size_t kSampledFrom = std::size_t{1} << 20;
constexpr std::uint32_t kSampleStride = 8;
constexpr std::size_t kBandCoefficients = 4096;

using Scales = std::array<double, kCodedBlocks>;
using Counts = std::array<SymbolTotals, kGroupCount>;

struct Allocation {
  double delta = 12.0;
  Scales stepScale{};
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
std::size_t Words(std::size_t n) { return (n + 63) / 64; }

int GroupOf(int block) {
  for (int g = 0; g < kGroupCount; ++g) {
    if (block <= kBlockGroups[static_cast<std::size_t>(g)].last) return g;
  }
  return kGroupCount - 1;
}

// Rows of one block that a sampled trial codes.
struct Band {
  int block;
  tBLOCK rows;
};

class Optimizer {
 public:
  explicit Optimizer(EncoderSession& session)
      : session_(session),
        gains_(SynthesisGains(session.state().BMPWidth, session.state().BMPHeight)),
        chooser_(session.platform(), LargestBlock()),
        chosen_(session.platform(), 2 * ChosenWords() * sizeof(std::uint64_t)) {
    TakeSample();
  }

  bool ready() const { return static_cast<bool>(chooser_) && static_cast<bool>(chosen_); }

  void Run(std::uint64_t maxBytes, const DefaultFile& reference, OptimizeOutcome& outcome);

 private:
  Allocation Start(std::uint64_t maxBytes, const DefaultFile& reference) const;
  void Refine(Allocation& a, const Trial& trial, Counts& previous) const;

  std::size_t LargestBlock() const;
  std::size_t ChosenWords() const;
  void TakeSample();
  tBLOCK Block(int b) const { return session_.state().Blocks[static_cast<std::size_t>(b)]; }
  const BlockSums& Sums(int b) const { return session_.sums()[static_cast<std::size_t>(b)]; }
  // The chosen bits of block b in bitmap 0 or 1.
  std::uint64_t* ChosenOf(int b, int bitmap) const {
    return chosen_.as<std::uint64_t>() + (bitmap == 0 ? 0 : ChosenWords()) +
           chosenOffset_[static_cast<std::size_t>(b)];
  }
  BinQuantizer QuantizerFor(const Allocation& a, int b, double scale) const;
  Trial Evaluate(const Allocation& a, bool whole);
  BinTally SampleTally(int b, const BinQuantizer& q, const SymbolBits& prices);
  void ChooseScales(Allocation& a);
  Trial Try(const Allocation& a, bool whole, std::uint64_t maxBytes, OptimizeOutcome& outcome);
  bool SearchStep(Allocation& a, bool whole, int trials, StepSearch& search,
                  std::uint64_t maxBytes, OptimizeOutcome& outcome);
  void Adopt(const Allocation& a, bool allZero);

  EncoderSession& session_;
  BlockGains gains_;
  BinChooser chooser_;
  MemoryBlock chosen_;  // two bitmaps: the trial's, and the best one's
  std::array<std::size_t, kCodedBlocks> chosenOffset_{};
  int trialBitmap_ = 0;
  Allocation best_;  // the whole-image trial that fitted best
  std::uint64_t bestBytes_ = 0;
  bool sampled_ = false;  // whether trials start on the sample
  std::vector<Band> sample_;
  Scales sampleWeight_{};  // coefficients of the block per sampled coefficient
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

// Bands of at least kBandCoefficients, every kSampleStride-th, from the
// middle of the first stride on; on a smaller image every block whole.
void Optimizer::TakeSample() {
  std::size_t coded = 0, words = 0;
  for (int b = 0; b < kCodedBlocks; ++b) {
    chosenOffset_[static_cast<std::size_t>(b)] = words;
    words += Words(BlockArea(Block(b)));
    coded += BlockArea(Block(b));
  }
  sampled_ = coded >= kSampledFrom;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const tBLOCK block = Block(b);
    const std::uint32_t rows =
        sampled_ ? static_cast<std::uint32_t>((kBandCoefficients + block.width - 1) / block.width)
                 : block.height;
    const std::uint32_t stride = sampled_ ? kSampleStride : 1;
    const std::uint32_t bands = (block.height + rows - 1) / rows;
    std::size_t taken = 0;
    for (std::uint32_t band = stride / 2; band < bands; band += stride) {
      const std::uint32_t first = band * rows;
      const auto height = static_cast<std::uint16_t>(std::min<std::uint32_t>(rows, block.height - first));
      sample_.push_back({b, {block.blockbuf + std::size_t{first} * block.width, block.width, height, 0, 0}});
      taken += std::size_t{block.width} * height;
    }
    if (taken == 0) {  // fewer bands than the stride: the whole block
      sample_.push_back({b, block});
      taken = BlockArea(block);
    }
    sampleWeight_[static_cast<std::size_t>(b)] = static_cast<double>(BlockArea(block)) / static_cast<double>(taken);
  }
}

BinQuantizer Optimizer::QuantizerFor(const Allocation& a, int b, double scale) const {
  const auto i = static_cast<std::size_t>(b);
  BinQuantizer q;
  q.Q = Clamp16(a.delta * scale / std::sqrt(gains_[i]), kMinChosenStep, kLargestStep);
  q.Z = Clamp16(a.zeroRatio[i] * q.Q, 1, kLargestStep);
  q.lambda = kLambdaPerStep * a.delta * a.delta / gains_[i];
  return q;
}

// The sampled bands of block b; squared errors are what the choice changes,
// the zeros' squares left out.
BinTally Optimizer::SampleTally(int b, const BinQuantizer& q, const SymbolBits& prices) {
  BlockSums range = Sums(b);
  range.squares = 0;
  BinTally tally;
  for (const Band& band : sample_) {
    if (band.block == b) chooser_.Choose(band.rows, q, prices, range, tally);
  }
  return tally;
}

// A trial over the whole image keeps its choice in the trial's bitmap; one
// over the sample counts every block's symbols in proportion to its sample.
Trial Optimizer::Evaluate(const Allocation& a, bool whole) {
  Trial trial;
  trial.bytes = kFileOverheadBytes;
  trial.zeroRatio = a.zeroRatio;
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const auto g = static_cast<std::size_t>(GroupOf(b));
    const BinQuantizer q = QuantizerFor(a, b, a.stepScale[i]);
    BinTally tally;
    if (whole) chooser_.Choose(Block(b), q, a.prices[g], Sums(b), tally, ChosenOf(b, trialBitmap_));
    else tally = SampleTally(b, q, a.prices[g]);
    SymbolTotals& counts = trial.counts[g];
    for (std::size_t s = 0; s < counts.size(); ++s) {
      counts[s] += whole ? tally.counts[s]
                         : static_cast<std::uint64_t>(std::llround(static_cast<double>(tally.counts[s]) * sampleWeight_[i]));
    }
    if (tally.codedCount > 0) {
      trial.zeroRatio[i] = tally.offsetSum / static_cast<double>(tally.codedCount) / q.Q;
    }
  }
  for (const SymbolTotals& counts : trial.counts) trial.bytes += CodedGroupBytes(counts);
  return trial;
}

// Each block on its own, at the shared lambda, on the sample: the step scale
// with the least error + lambda x bits.
void Optimizer::ChooseScales(Allocation& a) {
  for (int b = 0; b < kCodedBlocks; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const SymbolBits& prices = a.prices[static_cast<std::size_t>(GroupOf(b))];
    double bestCost = INFINITY;
    for (const double scale : kStepScales) {
      const BinQuantizer q = QuantizerFor(a, b, scale);
      const BinTally tally = SampleTally(b, q, prices);
      const double cost = tally.squaredError + q.lambda * tally.bits;
      if (cost < bestCost) {
        bestCost = cost;
        a.stepScale[i] = scale;
      }
    }
  }
}

// Puts the adopted trial's quantizers in the tables and its levels in the
// coefficient area. Blocks 60 to 63 get values the decoder never uses; they
// are never coded.
void Optimizer::Adopt(const Allocation& a, bool allZero) {
  CodecState& state = session_.state();
  for (int b = 0; b < kBlockCount; ++b) {
    const auto i = static_cast<std::size_t>(b);
    BinQuantizer q{kDroppedBlockValue, kDroppedBlockValue, 0.0};
    if (b < kCodedBlocks) q = QuantizerFor(a, b, a.stepScale[i]);
    state.quanta.quantaQ[i] = state.Blocks[i].Q = q.Q;
    state.quanta.quantaZ[i] = state.Blocks[i].Z = q.Z;
  }
  for (int b = 0; b < kCodedBlocks; ++b) {
    const tBLOCK block = Block(b);
    if (allZero) {
      std::memset(block.blockbuf, 0, BlockArea(block) * sizeof(std::int16_t));
      continue;
    }
    WriteChosenLevels(block, QuantizerFor(a, b, a.stepScale[static_cast<std::size_t>(b)]),
                      a.prices[static_cast<std::size_t>(GroupOf(b))], Sums(b), ChosenOf(b, 1 - trialBitmap_));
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
  a.stepScale.fill(1.0);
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

// A trial; one over the whole image that fits better than any before is
// kept as the best.
Trial Optimizer::Try(const Allocation& a, bool whole, std::uint64_t maxBytes,
                     OptimizeOutcome& outcome) {
  const Trial trial = Evaluate(a, whole);
  ++outcome.trials;
  if (whole && trial.bytes <= maxBytes && trial.bytes > bestBytes_) {  // its bitmap is kept
    best_ = a;
    bestBytes_ = trial.bytes;
    trialBitmap_ = 1 - trialBitmap_;
  }
  return trial;
}

// Trials that move only the step, until one lands within the tolerance
// under the budget or `trials` have run; true when one did.
bool Optimizer::SearchStep(Allocation& a, bool whole, int trials, StepSearch& search,
                           std::uint64_t maxBytes, OptimizeOutcome& outcome) {
  for (int t = 0; t < trials; ++t) {
    const Trial trial = Try(a, whole, maxBytes, outcome);
    const double low = static_cast<double>(maxBytes) * (1.0 - (whole ? kWholeTolerance : kTolerance));
    if (trial.bytes <= maxBytes && static_cast<double>(trial.bytes) >= low) return true;
    a.delta = search.Next(a.delta, trial.bytes, true);
  }
  return false;
}

void Optimizer::Run(std::uint64_t maxBytes, const DefaultFile& reference,
                    OptimizeOutcome& outcome) {
  Allocation a = Start(maxBytes, reference);
  StepSearch search(maxBytes, kTolerance);
  Counts previous{};
  for (int t = 0; t < kSettlingTrials; ++t) {
    if (t == 1) ChooseScales(a);
    const Trial trial = Try(a, !sampled_, maxBytes, outcome);
    Refine(a, trial, previous);
    a.delta = search.Next(a.delta, trial.bytes, false);
  }
  if (sampled_) {
    SearchStep(a, false, kMaxSampledTrials, search, maxBytes, outcome);
    search.Restart();
  }
  if (!SearchStep(a, true, kMaxWholeTrials, search, maxBytes, outcome) && bestBytes_ == 0) {
    if (reference.bytes != 0 && reference.bytes <= maxBytes) {
      // Nothing fitted, but the default file does: its quantizers are still
      // in the state and its coefficients untouched, so it is what is written.
      outcome.bytes = reference.bytes;
      return;
    }
    // Nothing fitted: every coefficient to zero.
    Adopt(a, true);
    outcome.bytes = session_.SmallestFileBytes();
    return;
  }
  Adopt(best_, false);
  outcome.bytes = bestBytes_;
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
