// The streamed transform against the plain in-place one: the same blocks,
// the same region 3 and the same rebuilt pixels, to the bit, over a sweep of
// sizes, with any number of workers.
#include "wavelet/transform_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "tests/support/fixture_images.h"
#include "tests/support/test_platform.h"
#include "wavelet/blkcomp.h"
#include "wavelet/stage_rows.h"

namespace corvane {
namespace {

using testing::TestPlatform;
using Coefficients = std::vector<std::int16_t>;
using Pixels = std::vector<std::uint8_t>;

// Runs the ranges of several workers one after another, last first, so that a
// result depending on the split or on shared scratch would show.
class ReversedRunner final : public TaskRunner {
 public:
  explicit ReversedRunner(unsigned workers) : workers_(workers) {}
  unsigned workers() const override { return workers_; }
  void forRange(std::size_t count, const RangeTask& task) override {
    for (unsigned w = workers_; w-- > 0;) {
      const std::size_t begin = count * w / workers_, end = count * (w + 1) / workers_;
      if (begin < end) task(begin, end, w);
    }
  }

 private:
  unsigned workers_;
};

Pixels RandomPixels(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  Pixels pixels(count);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(value(random));
  return pixels;
}

// A coefficient area laid out for a w x h image, with the slack the streamed
// transform wants after it.
struct Area {
  Coefficients samples;
  BlockTable Blocks{};

  Area(std::uint16_t w, std::uint16_t h) : samples(std::size_t{w} * h + kSimdPadding) {
    Blocks[0].blockbuf = samples.data();
    Blocks[0].width = w;
    Blocks[0].height = h;
    ComputeBlkSizeAndAddr(Blocks);
  }
  std::int16_t* region3() { return Blocks[60].blockbuf; }
  std::size_t coded() const { return static_cast<std::size_t>(Blocks[60].blockbuf - samples.data()); }
};

// The plain transform of the pixels, in place; `wrapped` tells whether some
// output of it left 16 bits.
Coefficients PlainForward(const Pixels& pixels, std::uint16_t w, std::uint16_t h,
                          bool* wrapped = nullptr) {
  TestPlatform platform;
  Coefficients area(pixels.begin(), pixels.end()), working(area.size());
  for (auto& c : area) c = static_cast<std::int16_t>(c - 128);
  BlockTable Blocks{};
  EXPECT_EQ(WaveletTransToBlks(platform, area.data(), Blocks, working.data(), w, h, wrapped),
            kTransformDone);
  return area;
}

Pixels PlainInverse(Coefficients area, std::uint16_t w, std::uint16_t h) {
  TestPlatform platform;
  Coefficients working(area.size());
  BlockTable Blocks{};
  Blocks[0].blockbuf = area.data();
  Blocks[0].width = w;
  Blocks[0].height = h;
  ComputeBlkSizeAndAddr(Blocks);
  EXPECT_EQ(SynthesisWaveletTrans(platform, Blocks, working.data(), w, h), kTransformDone);
  Pixels pixels(area.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(std::clamp(area[i] + 128, 0, 255));
  return pixels;
}

// Watched, the analysis must give the same blocks, and see a wrap where the
// plain one does (random pixels wrap at the deepest corner of many small
// images); it may then stop before its blocks are done.
void ExpectSameTransformsOf(const Pixels& pixels, std::uint16_t w, std::uint16_t h,
                            unsigned workers, bool watched) {
  SCOPED_TRACE(::testing::Message() << w << " x " << h << ", " << workers << " workers"
                                    << (watched ? ", watched" : ""));
  const std::size_t n = std::size_t{w} * h;
  bool wrapped = false;
  const Coefficients plain = PlainForward(pixels, w, h, &wrapped);

  TestPlatform platform;
  ReversedRunner runner(workers);
  Area area(w, h);
  BlockSumsTable sums;
  OverflowLog overflows;
  ASSERT_TRUE(StreamWaveletTransToBlks(platform, {pixels.data(), w, w, h}, area.Blocks,
                                       area.region3(), sums, runner,
                                       watched ? &overflows : nullptr));
  if (watched) {
    ASSERT_EQ(!overflows.empty(), wrapped);
    if (wrapped) return;
  }
  ASSERT_TRUE(std::equal(plain.begin(), plain.end(), area.samples.begin()));
  for (std::size_t k = 0; k < kCodedBlockCount; ++k) {
    const tBLOCK& block = area.Blocks[k];
    const std::size_t count = std::size_t{block.width} * block.height;
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
      sum += block.blockbuf[i];
      squares += static_cast<std::uint64_t>(std::int64_t{block.blockbuf[i]} * block.blockbuf[i]);
    }
    ASSERT_EQ(sums[k].sum, sum) << "block " << k;
    ASSERT_EQ(sums[k].squares, squares) << "block " << k;
    const auto [low, high] = std::minmax_element(block.blockbuf, block.blockbuf + count);
    ASSERT_EQ(sums[k].min, *low) << "block " << k;
    ASSERT_EQ(sums[k].max, *high) << "block " << k;
  }

  // Back, with region 3 as the forward pass left it and as decompression has it.
  Pixels rebuilt(n);
  ASSERT_TRUE(StreamSynthesisToPixels(platform, area.Blocks, area.region3(), {rebuilt.data(), w, w, h},
                                      runner));
  EXPECT_EQ(rebuilt, PlainInverse(plain, w, h));
  Coefficients dropped = plain;
  std::fill(dropped.begin() + std::ptrdiff_t(area.coded()), dropped.end(), 0);
  ASSERT_TRUE(StreamSynthesisToPixels(platform, area.Blocks, nullptr, {rebuilt.data(), w, w, h},
                                      runner));
  EXPECT_EQ(rebuilt, PlainInverse(dropped, w, h));
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

void ExpectSameTransforms(std::uint16_t w, std::uint16_t h, unsigned workers, bool watched) {
  ExpectSameTransformsOf(RandomPixels(std::size_t{w} * h, w * 65536u + h), w, h, workers, watched);
}

// The ring slots taken without a division: every row number a stage can have,
// ring sizes from one row to the largest image's height.
TEST(StreamTransform, RingSlotsAreTheRemainders) {
  for (const std::size_t ring : {1u, 2u, 3u, 7u, 20u, 84u, 127u, 4099u, 65535u}) {
    const stages::RingModulus modulus(ring);
    for (const std::size_t row : {0u, 1u, 2u, 19u, 83u, 84u, 85u, 4098u, 65534u, 65535u, 131069u,
                                  0xFFFFFFFFu}) {
      EXPECT_EQ(modulus.of(row), row % ring) << row << " in a ring of " << ring;
    }
  }
}

TEST(StreamTransform, MatchesThePlainTransformOverEveryWidthAndHeight) {
  for (std::uint16_t side = 130; side <= 300; ++side) {
    ExpectSameTransforms(side, 131, 1, side % 2 == 1);
    ExpectSameTransforms(132, side, 1, side % 2 == 0);
  }
}

TEST(StreamTransform, MatchesThePlainTransformOnLargerImagesWithAnyWorkers) {
  const std::uint16_t sizes[][2] = {{640, 480}, {1031, 517}, {389, 1200}, {2048, 130}};
  for (const auto& size : sizes)
    for (const unsigned workers : {1u, 3u, 8u})
      for (const bool watched : {false, true}) ExpectSameTransforms(size[0], size[1], workers, watched);
}

// Bands of every height, odd and even, two to five of them: each stage's
// share of the rows, and the rows it forms twice at the bands' edges, must
// fit together exactly.
TEST(StreamTransform, BandsMeetExactlyOverASweepOfHeights) {
  for (std::uint16_t h = 256; h <= 700; h += 9)
    ExpectSameTransforms(static_cast<std::uint16_t>(141 + h % 7), h, 2 + h % 4, h % 2 == 0);
}

// The shared prints, in bands of every number up to eight.
TEST(StreamTransform, PrintsComeOutTheSameInAnyNumberOfBands) {
  for (const auto& entry : std::filesystem::directory_iterator(CORVANE_FINGERPRINTS)) {
    if (entry.path().extension() != ".bmp") continue;
    const GrayImage print = testing::LoadFingerprint(entry.path().string());
    ASSERT_FALSE(print.pixels.empty()) << entry.path();
    SCOPED_TRACE(entry.path().filename().string());
    for (unsigned workers = 1; workers <= 8; ++workers)
      ExpectSameTransformsOf(print.pixels, print.width, print.height, workers, true);
  }
}

// Blocks that no forward pass made, with large values: sums wrap in 32 bits
// and samples in 16, and the streamed synthesis must wrap alike.
TEST(StreamTransform, SynthesisMatchesOnArbitraryBlocks) {
  for (const int amplitude : {2000, 32768}) {
    const std::uint16_t w = 301, h = 260;
    std::mt19937 random(static_cast<unsigned>(amplitude));
    std::uniform_int_distribution<int> value(-amplitude, amplitude - 1);
    Coefficients coefficients(std::size_t{w} * h);
    for (auto& c : coefficients) c = static_cast<std::int16_t>(value(random));
    Area area(w, h);
    std::copy(coefficients.begin(), coefficients.end(), area.samples.begin());
    TestPlatform platform;
    ReversedRunner runner(2);
    Pixels rebuilt(coefficients.size());
    ASSERT_TRUE(StreamSynthesisToPixels(platform, area.Blocks, area.region3(),
                                        {rebuilt.data(), w, w, h}, runner));
    EXPECT_EQ(rebuilt, PlainInverse(coefficients, w, h)) << amplitude;
  }
}

TEST(StreamTransform, RefusesWhenItsBuffersCannotBeHad) {
  const std::uint16_t w = 200, h = 150;
  Pixels pixels = RandomPixels(std::size_t{w} * h, 1);
  Area area(w, h);
  BlockSumsTable sums;
  SerialRunner runner;
  TestPlatform platform;
  platform.failAllocationAt = 1;
  EXPECT_FALSE(StreamWaveletTransToBlks(platform, {pixels.data(), w, w, h}, area.Blocks, nullptr,
                                        sums, runner));
  platform.failAllocationAt = platform.allocations + 1;
  EXPECT_FALSE(StreamSynthesisToPixels(platform, area.Blocks, nullptr, {pixels.data(), w, w, h},
                                       runner));
  EXPECT_TRUE(platform.messages.empty()) << "the caller tells why";
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

}  // namespace
}  // namespace corvane
