// Seeing analysis outputs leave 16 bits: the exact check of one sequence,
// the weights that make an output of the pixels, and both transforms
// watching a whole image.
#include "wavelet/overflow_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/test_platform.h"
#include "tests/support/wrapping_images.h"
#include "wavelet/blkcomp.h"
#include "wavelet/filter.h"
#include "wavelet/filter_simd.h"
#include "wavelet/transform_fast.h"

namespace corvane {
namespace {

using testing::GrayPicture;
using testing::TestPlatform;
using Samples = std::vector<std::int16_t>;

bool LeavesRange(Samples x) {
  const auto n = static_cast<std::int32_t>(x.size());
  x.resize(x.size() + kSimdPadding);
  Samples scratch(x.size() + 20);
  return AnalysisLeavesRange(x.data(), n, scratch.data());
}

Samples Constant(std::size_t n, std::int16_t value) { return Samples(n, value); }

Samples Alternating(std::size_t n, std::int16_t value) {
  Samples x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::int16_t>(i % 2 == 0 ? value : -value);
  return x;
}

Samples Spike(std::size_t n, std::size_t at, std::int16_t value) {
  Samples x(n, 0);
  x[at] = value;
  return x;
}

// The lowpass of a constant c is c x 92680 / 65536, rounded half up: 23170
// still fits (32767), 23171 does not (32768), nor does -23172 (-32770) where
// -23171 does (-32768); the alternating sequence has its highpass
// at 8 x 11585 / 65536 = 1.41 times its amplitude and wraps there; a sample
// at the start meets both centre taps through the mirror.
TEST(OverflowGuard, AnalysisLeavesRangeExactlyWhenAnOutputWraps) {
  struct Case {
    const char* name;
    Samples x;
    bool leaves;
  };
  const Case cases[] = {
      {"constant at the safe bound", Constant(20, kLargestSafeInput), false},
      {"constant 23170", Constant(20, 23170), false},
      {"constant 23171", Constant(20, 23171), true},
      {"constant -23171", Constant(21, -23171), false},
      {"constant -23172", Constant(21, -23172), true},
      {"constant 32767", Constant(40, 32767), true},
      {"alternating 23170", Alternating(30, 23170), false},
      {"alternating 23171", Alternating(30, 23171), true},
      {"spike inside", Spike(40, 11, 32767), false},
      {"spike of 18000 on the first sample", Spike(40, 0, 18000), true},
      {"spike of 17000 on the first sample", Spike(40, 0, 17000), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LeavesRange(c.x), c.leaves) << c.name;
}

// A chain of analyses run for real, band after band.
Samples Analysed(Samples x, FilterPath path) {
  for (std::size_t k = 0; k < path.depth; ++k) {
    const auto n = static_cast<std::int32_t>(x.size());
    std::int32_t lo = 0, hi = 0;
    DividedBy2(n, lo, hi);
    Samples low(static_cast<std::size_t>(lo)), high(static_cast<std::size_t>(hi));
    Samples scratch(x.size() + 20);
    EXPECT_TRUE(VrekFilter(x.data(), low.data(), high.data(), scratch.data(), n, lo, hi));
    x = path.isHigh(k) ? high : low;
  }
  return x;
}

// Each filter rounds by up to half a unit, and what follows can grow that by
// its lowpass gain.
double RoundingBound(std::size_t depth) {
  double bound = 0;
  for (std::size_t k = 0; k < depth; ++k) bound = bound * 2.84 + 0.5;
  return bound;
}

TEST(OverflowGuard, WeightsMakeEveryOutputOfAChainOfFiltersFromItsInput) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(-128, 127);
  std::vector<FilterPath> paths;
  for (std::uint8_t depth = 1; depth <= 3; ++depth)
    for (std::uint8_t highs = 0; highs < (1u << depth); ++highs) paths.push_back({depth, highs});
  paths.push_back({5, 0});
  paths.push_back({5, 0x10});
  for (const std::uint32_t n : {130u, 131u, 157u, 300u, 1027u}) {
    Samples x(n);
    for (auto& s : x) s = static_cast<std::int16_t>(value(random));
    for (const FilterPath path : paths) {
      const Samples out = Analysed(x, path);
      for (std::uint32_t i = 0; i < out.size(); ++i) {
        const std::vector<double> w = AnalysisWeights(n, path, i);
        ASSERT_EQ(w.size(), n);
        double sum = 0;
        for (std::size_t t = 0; t < n; ++t) sum += w[t] * x[t];
        ASSERT_NEAR(sum, out[i], RoundingBound(path.depth))
            << "n " << n << " depth " << int(path.depth) << " highs " << int(path.highs)
            << " output " << i;
      }
    }
  }
}

std::vector<OverflowSite> StreamedSites(const GrayPicture& image) {
  TestPlatform platform;
  std::vector<std::int16_t> area(image.pixels.size() + kSimdPadding);
  BlockTable Blocks{};
  Blocks[0] = {area.data(), image.width, image.height, 0, 0};
  ComputeBlkSizeAndAddr(Blocks);
  BlockSumsTable sums;
  SerialRunner runner;
  OverflowLog overflows;
  EXPECT_TRUE(StreamWaveletTransToBlks(
      platform, {image.pixels.data(), image.width, image.width, image.height},
      Blocks, nullptr, sums, runner, &overflows));
  return overflows.sites();
}

bool PlainLeavesRange(const GrayPicture& image) {
  TestPlatform platform;
  std::vector<std::int16_t> area(image.pixels.begin(), image.pixels.end()), working(area.size());
  for (auto& c : area) c = static_cast<std::int16_t>(c - 128);
  BlockTable Blocks{};
  bool leftRange = false;
  EXPECT_EQ(WaveletTransToBlks(platform, area.data(), Blocks, working.data(), image.width,
                               image.height, &leftRange),
            kTransformDone);
  return leftRange;
}

// The first stored row and column, and the last row where the height is 2
// more than a multiple of 32: there the deepest lowpass reaches 450 times a
// pixel, and an image that leans on it wraps.
TEST(OverflowGuard, BothTransformsSeeTheDeepestLowpassWrapAtTheEdges) {
  const FilterPath deepest{5, 0};
  struct Case {
    std::uint16_t width, height;
    std::uint32_t column, row;
  };
  const Case cases[] = {{130, 130, 0, 0}, {300, 290, 5, 10}, {417, 389, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at column " << c.column
                                      << ", row " << c.row);
    const GrayPicture image = testing::DrivingPicture(c.width, c.height, deepest, c.column, c.row);
    const std::vector<OverflowSite> sites = StreamedSites(image);
    ASSERT_FALSE(sites.empty());
    for (const OverflowSite& site : sites) EXPECT_FALSE(FitsSample(site.value));
    // The output driven is among them, unless a shallower one wrapped first
    // and the analysis stopped there.
    const bool found = std::any_of(sites.begin(), sites.end(), [&](const OverflowSite& s) {
      return s.across == deepest && s.down == deepest && s.column == c.column && s.row == c.row;
    });
    EXPECT_TRUE(found || sites.front().depth() < 10);
    EXPECT_TRUE(PlainLeavesRange(image));
  }
  const GrayPicture black{200, 150, testing::Bytes(200 * 150, 0)};
  EXPECT_TRUE(StreamedSites(black).empty());
  EXPECT_FALSE(PlainLeavesRange(black));
}

}  // namespace
}  // namespace corvane
