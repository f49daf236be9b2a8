// The optimiser's parts against the plain coders they stand in for: prices
// and sizes against the Huffman coder, chosen bins against the symbol writer
// and dequantizer, block gains against a synthesised impulse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "codec/groups.h"
#include "coding/huffman.h"
#include "coding/huffman_fast.h"
#include "coding/stored_counts.h"
#include "coding/quantize.h"
#include "optimize/optimize_bins.h"
#include "optimize/optimize_gain.h"
#include "optimize/optimize_rate.h"
#include "optimize/optimize_session.h"
#include "platform/posix_platform.h"
#include "tests/optimize/images.h"
#include "tests/support/test_platform.h"
#include "wavelet/blkcomp.h"

namespace corvane::testing {
namespace {

SymbolTotals Counted(std::span<const std::uint8_t> stream) {
  SymbolTotals totals{};
  EXPECT_TRUE(CountStream(stream, totals));
  return totals;
}

// What the Huffman coder stores and writes for `stream`, against what the
// optimiser predicts from its counts alone.
void ExpectPredicted(const Bytes& stream) {
  PosixPlatform platform({false, false});
  Bytes coded(stream.size() * 4 + 64);
  SymbolCounts stored{};
  const EncodeResult result = HuffmanEncodeBlk(platform, stream, coded, stored);
  // An ASSERT in a helper leaves only the helper: the calling test records the failure and carries
  // on with its next group.
  ASSERT_EQ(result.status, CoderStatus::Ok);
  const SymbolTotals counts = Counted(stream);
  EXPECT_EQ(StoredCounts(counts), stored);
  EXPECT_EQ(CodedGroupBytes(counts), result.written);
}

// The default encoder's file priced from counts alone: the counts are the
// plain quantizer's, the sizes the Huffman coder's, and the total the size
// of the file CompressImage writes.
TEST(OptimizeRate, SizesFromCountsAreTheCodersOwn) {
  PosixPlatform platform({false, false});
  for (const Picture& print : LoadFingerprints(CORVANE_FINGERPRINTS)) {
    for (const double quality : {0.4, 0.02}) {
      SCOPED_TRACE(print.name + " quality " + std::to_string(quality));
      CodecState state;
      EncoderSession session(platform, state, ViewOf(print.image));
      ASSERT_EQ(session.error(), CodecError::None);
      std::array<SymbolTotals, kGroupCount> counts{};
      // Pricing also leaves the quantizer's blocks in state, which QuantizeBlk reads below;
      // CompressToBytes is not handed this state and so cannot disturb them.
      const std::uint64_t bytes = session.PriceDefault(quality, &counts);
      Bytes file;
      ASSERT_EQ(CompressToBytes(platform, ViewOf(print.image), quality, file), CodecError::None);
      EXPECT_EQ(bytes, file.size());
      Bytes working(2 * print.image.pixels.size());
      for (std::size_t g = 0; g < kGroupCount; ++g) {
        SymbolCounts wrapped{};
        const std::int64_t length =
            QuantizeBlk(state.Blocks, working, kBlockGroups[g].first, kBlockGroups[g].last, wrapped);
        ASSERT_GT(length, 0);
        const Bytes stream(working.begin(), working.begin() + length);
        // The quantizer's own counts are 16 bits wide and can wrap, so the stream is counted again
        // in wider totals before comparing.
        EXPECT_EQ(Counted(stream), counts[g]);
        ExpectPredicted(stream);
      }
    }
  }
}

TEST(OptimizeRate, CountsBeyondSixteenBitsAreHalvedAsTheCoderHalvesThem) {
  // 70000 does not fit a 16-bit count, where it would wrap to 4464; the rarer symbols after it
  // show how small counts fare when the group is scaled.
  Bytes stream(70000, 181);                                // one symbol past 65535
  for (int i = 0; i < 300; ++i) stream.push_back(179);
  // 101 has to come last, because the byte pushed next is read as its argument and not as a
  // symbol.
  for (const int s : {7, 9, 200, 101}) stream.push_back(static_cast<std::uint8_t>(s));
  stream.push_back(42);                                    // 101's extra byte
  ExpectPredicted(stream);
  EXPECT_LE(StoredCounts(Counted(stream))[181], 65535);
}

// A group whose counts add up past 65535, none of them past it: as counted
// its tree's weights wrap; halved until they do not, its code is a true
// Huffman code of them, and any decoder rebuilds it from the stored counts.
TEST(OptimizeRate, UnwrappedCountsBuildATreeWithoutWrapAndDecode) {
  std::mt19937 random(7);
  // The weights add up to 116, so the commonest symbol gets about 150000 x 40 / 116 = 51700
  // occurrences: under 65535 by itself, while the total of 150000 is far over it. The seed is
  // fixed, so reruns draw the same stream.
  std::discrete_distribution<int> pick({40, 30, 20, 9, 6, 4, 3, 2, 1, 1});
  const std::uint8_t symbols[] = {180, 181, 179, 182, 1, 2, 178, 3, 183, 4};
  Bytes stream;
  for (int i = 0; i < 150000; ++i) stream.push_back(symbols[pick(random)]);
  const SymbolTotals counts = Counted(stream);
  ASSERT_LE(*std::max_element(counts.begin(), counts.end()), 65535u);

  NodeTable nodes{};
  CodeTable codes{};
  const SymbolCounts stored = choose_unwrapped_counts(counts, nodes, codes);
  // Starting at 1 makes the bound one stricter: the stored counts may add up to 65534 at most.
  std::uint64_t total = 1;
  for (const std::uint16_t c : stored) total += c;
  EXPECT_LE(total, 65535u);
  // Scaling down must not take a symbol that occurs to zero, or it would have no code and the
  // stream could not be written.
  for (const std::uint8_t s : symbols) EXPECT_GT(codes[s].code_bits, 0) << int(s);
  EXPECT_EQ(StoredCounts(counts, CountRule::Unwrapped), stored);
  EXPECT_LE(CodedGroupBytes(counts, CountRule::Unwrapped), CodedGroupBytes(counts, CountRule::AsCounted));

  PosixPlatform platform({false, false});
  const std::uint64_t bytes = CodedGroupBytes(counts, CountRule::Unwrapped);
  // EncodeStreamFast gets a bare pointer and no size, so the predicted size decides the room. The
  // decoder is given the eight spare bytes too, and has to stop at the predicted end by itself.
  Bytes coded(bytes + 8);
  EncodeStreamFast(stream, codes, coded.data());
  Bytes restored(stream.size() + 16);
  const DecodeResult decoded = HuffmanDecodeBlk(platform, coded, restored, stored);
  ASSERT_EQ(decoded.status, CoderStatus::Ok);
  EXPECT_EQ(decoded.consumed, bytes);
  restored.resize(decoded.produced);
  EXPECT_EQ(restored, stream);
}

TEST(OptimizeBins, SurrogatesQuantizeToTheirBinAndRestoreToItsLevel) {
  struct Case { std::int16_t Q, Z; };
  const Case cases[] = {{2, 1}, {3, 1}, {10, 12}, {7, 30}, {40, 3}};
  // The bins lie on both sides of the places where the coded form changes: one-byte symbols cover
  // -73 to 74, one-byte arguments reach magnitude 255, and larger ones take two bytes.
  const std::int32_t bins[] = {-300, -256, -255, -74, -73, -1, 0, 1, 74, 75, 255, 256, 300};
  for (const Case& c : cases) {
    std::vector<std::int16_t> values;
    for (const std::int32_t k : bins) values.push_back(SurrogateForBin(k, c.Q, c.Z));
    // A plain zero is not bin 0: it is written as part of a run and comes back as 0, while bin 0
    // is a coded value that comes back as -Z.
    values.push_back(0);
    tBLOCK block{values.data(), static_cast<std::uint16_t>(values.size()), 1, c.Q, c.Z};
    Bytes stream(values.size() * 3);
    SymbolCounts counts{};
    const std::int64_t written = quantize_count(block, stream, counts);
    ASSERT_GT(written, 0);
    std::vector<std::int16_t> restored(values.size());
    tBLOCK out{restored.data(), block.width, 1, c.Q, c.Z};
    ASSERT_EQ(dequantize(std::span(stream).first(std::size_t(written)), out), written);
    for (std::size_t i = 0; i < std::size(bins); ++i) {
      const std::int32_t k = bins[i];
      // With Q 10 and Z 12, bin 3 restores to 2 x 10 + 12 = 32, bin 0 to -12 and bin -1 to -22, so
      // the levels are Q apart except for the gap of 2Z between bins 0 and 1.
      const std::int32_t level = k > 0 ? (k - 1) * c.Q + c.Z : k * c.Q - c.Z;
      SCOPED_TRACE(::testing::Message() << "Q " << c.Q << " Z " << c.Z << " bin " << k);
      EXPECT_EQ(restored[i], level);
    }
    EXPECT_EQ(restored.back(), 0);
  }
}

// tally is what the chooser reports, written is counted from the stream the plain quantizer makes
// of its choice; tests compare the two.
struct Choice {
  BinTally tally;
  std::vector<std::int16_t> restored;
  SymbolTotals written{};
};

// Chooses the bins of `coefficients`, then writes the surrogates and
// restores them with the plain quantizer.
Choice ChooseAndRestore(std::vector<std::int16_t> coefficients, const BinQuantizer& q,
                        const SymbolBits& prices) {
  // coefficients is a copy, since the surrogates are written over it and the tests still need the
  // originals.
  PosixPlatform platform({false, false});
  const auto n = coefficients.size();
  BlockSums sums;
  for (const std::int16_t c : coefficients) {
    sums.squares += std::uint64_t(c * c);
    sums.min = std::min(sums.min, c);
    sums.max = std::max(sums.max, c);
  }
  coefficients.resize(n + 63);  // the slack the zero-zone bits read
  // The pointer is taken after the resize, which may move the storage. The height is fixed at 50,
  // so n must be a multiple of 50, as 2000 gives a width of 40.
  tBLOCK block{coefficients.data(), static_cast<std::uint16_t>(n / 50), 50, q.Q, q.Z};
  BinChooser chooser(platform, n);
  // All bits start set, so a word that Choose failed to write would show up as chosen
  // coefficients.
  std::vector<std::uint64_t> chosen(ChoiceWords(n), ~std::uint64_t{0});
  Choice choice;
  chooser.Choose(block, q, prices, sums, choice.tally, chosen.data());
  WriteChosenLevels(block, q, chosen.data());
  Bytes stream(3 * n);
  SymbolCounts wrapped{};
  const std::int64_t length = quantize_count(block, stream, wrapped);
  choice.written = Counted(std::span(stream).first(std::size_t(length)));
  choice.restored.resize(n);
  tBLOCK out{choice.restored.data(), block.width, block.height, q.Q, q.Z};
  dequantize(std::span(stream).first(std::size_t(length)), out);
  return choice;
}

// Draws exponential magnitudes with mean scale and gives each a random sign. The cap at 30000
// keeps the cast inside 16 bits, and the cast drops the fraction, so magnitudes below 1 become
// zero.
std::vector<std::int16_t> Laplacian(std::size_t n, double scale, unsigned seed) {
  std::mt19937 random(seed);
  std::exponential_distribution<double> magnitude(1.0 / scale);
  std::bernoulli_distribution negative(0.5);
  std::vector<std::int16_t> values(n);
  for (auto& v : values) {
    const double m = std::min(magnitude(random), 30000.0);
    v = static_cast<std::int16_t>(negative(random) ? -m : m);
  }
  return values;
}

SymbolBits FlatPrices(double bits) {
  SymbolBits prices{};
  prices.fill(bits);
  return prices;
}

TEST(OptimizeBins, WithoutARateEveryCoefficientTakesItsNearestLevel) {
  const auto coefficients = Laplacian(50 * 40, 20.0, 1);
  const BinQuantizer q{7, 5, 0.0};
  const Choice choice = ChooseAndRestore(coefficients, q, FlatPrices(4));
  double squared = 0.0;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const std::int32_t a = std::abs(coefficients[i]);
    // Nearest level for Q 7 and Z 5: a = 20 gives m = (15 + 3) / 7 = 2 and level 19, a = 3 gives
    // level 5, and a = 2 gives 0 since 4 is below 5. The test on a < Z keeps the division from
    // seeing a negative number.
    const std::int32_t m = a < q.Z ? 0 : (a - q.Z + q.Q / 2) / q.Q;
    const std::int32_t nearest = std::abs(a) * 2 < q.Z ? 0 : q.Z + m * q.Q;
    const std::int32_t restored = std::abs(choice.restored[i]);
    EXPECT_LE(std::abs(a - restored), std::abs(a - nearest)) << "at " << i;
    squared += double(coefficients[i] - choice.restored[i]) * (coefficients[i] - choice.restored[i]);
  }
  EXPECT_DOUBLE_EQ(choice.tally.squaredError, squared);
  EXPECT_EQ(choice.tally.counts, choice.written);
}

TEST(OptimizeBins, ARateTradesErrorForBitsAndTheTallyMatchesTheWriter) {
  const auto coefficients = Laplacian(50 * 60, 12.0, 2);
  // The third field weighs bits against squared error: 0 ignores them, 400 gives up some accuracy,
  // and 1e12 outweighs any 16-bit coefficient, so nothing is left but one run of 3000 zeros.
  const BinQuantizer fine{10, 8, 0.0}, coarse{10, 8, 400.0}, huge{10, 8, 1e12};
  const Choice exact = ChooseAndRestore(coefficients, fine, FlatPrices(5));
  const Choice traded = ChooseAndRestore(coefficients, coarse, FlatPrices(5));
  const Choice silent = ChooseAndRestore(coefficients, huge, FlatPrices(5));
  EXPECT_LT(traded.tally.bits, exact.tally.bits);
  EXPECT_GT(traded.tally.squaredError, exact.tally.squaredError);
  EXPECT_EQ(traded.tally.counts, traded.written);
  for (const std::int16_t v : silent.restored) EXPECT_EQ(v, 0);
  SymbolTotals oneRun{};
  CountRun(oneRun, 3000);
  EXPECT_EQ(silent.written, oneRun);
}

// The estimate stands in for the trellis in the search for the step: its
// counts describe a whole block, and its files come to about the trellis's
// size at the same quantizer.
TEST(OptimizeBins, TheEstimateCountsWholeBlocksAtAboutTheTrellissSize) {
  PosixPlatform platform({false, false});
  for (const double scale : {8.0, 12.0, 40.0}) {
    SCOPED_TRACE(scale);
    auto coefficients = Laplacian(80 * 60, scale, 3);
    BlockSums sums;
    for (const std::int16_t c : coefficients) sums.squares += std::uint64_t(c * c);
    coefficients.resize(coefficients.size() + 63);
    const tBLOCK block{coefficients.data(), 80, 60, 0, 0};
    const BinQuantizer q{12, 10, 0.15 * 12 * 12};
    SymbolBits prices = FlatPrices(6);
    // Symbol 180 + k stands for bin k, so the bins near zero are cheap: 2 for bin 0, 3 for bins -1
    // and 1, and up to 6 for bin 4, the price of the remaining symbols.
    for (int k = -3; k <= 4; ++k) prices[std::size_t(180 + k)] = 2 + std::abs(k);
    BinChooser chooser(platform, 80 * 60);
    BinTally estimate, chosen;
    chooser.Estimate(block, q, prices, estimate);
    chooser.Choose(block, q, prices, sums, chosen);
    std::uint64_t covered = 0, coded = 0;
    for (std::size_t s = 1; s < estimate.counts.size(); ++s) {
      // Symbol s up to kLongestShortRun is a run of s zeros, so 7 runs of 3 cover 21 coefficients;
      // the other symbols counted here stand for one coefficient each.
      if (s <= kLongestShortRun) covered += s * estimate.counts[s];
      else if (s != kRunByte && s != kRunWord) coded += estimate.counts[s];
    }
    // A longer run keeps its length in extra bytes that the counts do not hold, so the sum below
    // could not account for it.
    ASSERT_EQ(estimate.counts[kRunByte] + estimate.counts[kRunWord], 0u) << "runs past 100";
    EXPECT_EQ(covered + coded, 80u * 60u);
    EXPECT_EQ(coded, estimate.codedCount);
    const double ratio = double(CodedGroupBytes(estimate.counts)) / double(CodedGroupBytes(chosen.counts));
    EXPECT_GT(ratio, 0.85);
    EXPECT_LT(ratio, 1.2);
  }
}

// Dropping works on a choice as the trellis left it: counting what a cut
// leaves and applying it agree, cuts that promise more take more, and
// dropping everything leaves one run.
TEST(OptimizeBins, CutsCountWhatTheyLeaveAndTakeMoreAsTheyRise) {
  PosixPlatform platform({false, false});
  auto coefficients = Laplacian(64 * 64, 10.0, 4);
  BlockSums sums;
  for (const std::int16_t c : coefficients) sums.squares += std::uint64_t(c * c);
  coefficients.resize(coefficients.size() + 63);
  const tBLOCK block{coefficients.data(), 64, 64, 0, 0};
  const BinQuantizer q{9, 8, 0.15 * 9 * 9};
  const SymbolBits prices = FlatPrices(4);
  BinChooser chooser(platform, 64 * 64);
  std::vector<std::uint64_t> choice(ChoiceWords(64 * 64));
  BinTally tally;
  chooser.Choose(block, q, prices, sums, tally, choice.data());
  ASSERT_GT(tally.codedCount, 500u);

  DropWorths worths;
  Bytes steps(2 * tally.codedCount);
  // Add fills two bytes for each coded coefficient and returns the number of bytes, which is why
  // the later recount divides by 2.
  ASSERT_EQ(worths.Add({block, q, prices, choice.data()}, steps.data()), steps.size());
  SymbolTotals all{};
  CountKept({block, q, prices, choice.data()}, DropCut{0, 0.0}, steps.data(), all);
  EXPECT_EQ(all, tally.counts);

  std::uint64_t previous = CodedGroupBytes(all);
  for (const double bits : {500.0, 2000.0, 8000.0}) {
    SCOPED_TRACE(bits);
    const DropCut cut = worths.CutSaving(bits);
    SymbolTotals kept{};
    CountKept({block, q, prices, choice.data()}, cut, steps.data(), kept);
    EXPECT_LT(CodedGroupBytes(kept), previous);
    previous = CodedGroupBytes(kept);
  }
  const DropCut cut = worths.CutSaving(2000.0);
  SymbolTotals kept{};
  CountKept({block, q, prices, choice.data()}, cut, steps.data(), kept);
  // ApplyCut changes the bitmap, so it works on a copy; choice itself is needed again for dropping
  // everything.
  std::vector<std::uint64_t> applied = choice;
  ApplyCut({block, q, prices, applied.data()}, cut, steps.data());
  // What is left, counted afresh from the bitmap the cut left.
  DropWorths again;
  Bytes againSteps(steps.size());
  const std::size_t left = again.Add({block, q, prices, applied.data()}, againSteps.data()) / 2;
  SymbolTotals recounted{};
  CountKept({block, q, prices, applied.data()}, DropCut{0, 0.0}, againSteps.data(), recounted);
  EXPECT_EQ(recounted, kept);
  EXPECT_LT(left, tally.codedCount);

  SymbolTotals none{};
  CountKept({block, q, prices, choice.data()}, kDropEverything, steps.data(), none);
  SymbolTotals oneRun{};
  CountRun(oneRun, 64 * 64);
  EXPECT_EQ(none, oneRun);
}

// Squared pixel energy of one coefficient of `block`, impulse 4096, at its
// centre, through the whole inverse transform.
double ImpulseEnergy(int block, std::uint16_t w, std::uint16_t h) {
  PosixPlatform platform({false, false});
  std::vector<std::int16_t> area(std::size_t{w} * h), work(area.size());
  BlockTable blocks{};
  // The blocks point into area, and the inverse transform leaves its pixels there, so an impulse
  // set through blockbuf is read back as an image from area.
  blocks[0] = {area.data(), w, h, 0, 0};
  ComputeBlkSizeAndAddr(blocks);
  const tBLOCK& b = blocks[static_cast<std::size_t>(block)];
  // The centre keeps the spread of the impulse away from the edges as far as the block allows, and
  // 4096 is large enough to make 16-bit rounding small beside it.
  b.blockbuf[std::size_t{b.height / 2u} * b.width + b.width / 2u] = 4096;
  EXPECT_EQ(SynthesisWaveletTrans(platform, blocks, work.data(), w, h), kTransformDone);
  double sum = 0.0;
  for (const std::int16_t v : area) sum += double(v) * v;
  // Dividing by the square of the impulse gives energy per unit coefficient: a sum of 16777216
  // comes out as 1.0.
  return sum / (4096.0 * 4096.0);
}

TEST(OptimizeGain, BlockGainsAreTheEnergyOfTheirSynthesis) {
  const BlockGains gains = SynthesisGains(512, 512);
  for (const int block : {0, 3, 5, 18, 19, 40, 51, 52, 55, 57, 59}) {
    SCOPED_TRACE(block);
    EXPECT_NEAR(gains[std::size_t(block)], ImpulseEnergy(block, 512, 512),
                0.1 * gains[std::size_t(block)]);
  }
  EXPECT_EQ(gains[60], 0.0);
  // Not an orthogonal transform: the coarse lowpass and the fine highpass
  // are far apart.
  EXPECT_GT(gains[59] / gains[0], 2.0);
}

}  // namespace
}  // namespace corvane::testing
