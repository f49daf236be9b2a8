// The fidelity measures the benchmarks report, and the spread of their timings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/measure.h"

namespace corvane::bench {
namespace {

using Pixels = std::vector<std::uint8_t>;

// Vertical stripes 8 pixels wide, the contrast of ridges.
Pixels Stripes(std::uint16_t width, std::uint16_t height, int low, int high) {
  Pixels pixels(std::size_t{width} * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i % width) / 8 % 2 ? high : low);
  return pixels;
}

TEST(Ssim, IdenticalImagesGiveOne) {
  const Pixels stripes = Stripes(40, 30, 20, 200);
  EXPECT_DOUBLE_EQ(Ssim(stripes, stripes, 40, 30), 1.0);
}

// Flat images have no variance, so only the luminance term is left:
// (2 x 100 x 110 + C1) / (100^2 + 110^2 + C1) with C1 = (0.01 x 255)^2.
TEST(Ssim, FlatImagesCompareByTheirMeansWithTheUsualConstant) {
  const Pixels a(30 * 20, 100), b(30 * 20, 110);
  const double c1 = 2.55 * 2.55;
  EXPECT_NEAR(Ssim(a, b, 30, 20), (2 * 100.0 * 110 + c1) / (100.0 * 100 + 110.0 * 110 + c1), 1e-12);
}

// The same squared error costs far more as lost contrast than as a shift of
// the mean, which PSNR cannot tell apart.
TEST(Ssim, LostContrastCostsMoreThanAShiftOfTheSameError) {
  const Pixels original = Stripes(64, 32, 60, 180);
  const Pixels flattened = Stripes(64, 32, 80, 160);  // every pixel 20 off, towards the mean
  Pixels shifted = original;
  for (auto& p : shifted) p = static_cast<std::uint8_t>(p + 20);
  EXPECT_DOUBLE_EQ(Psnr(original, flattened), Psnr(original, shifted));
  EXPECT_LT(Ssim(original, flattened, 64, 32), Ssim(original, shifted, 64, 32));
}

TEST(Ssim, ImagesSmallerThanTheWindowGiveZero) {
  const Pixels tiny(10 * 10, 50);
  EXPECT_EQ(Ssim(tiny, tiny, 10, 10), 0.0);
}

// Nearest ranks, so that every figure reported is one that was measured.
TEST(Quartiles, AreMeasuredValuesWhateverTheOrder) {
  struct Case {
    std::vector<double> values;
    double low, median, high;
  };
  const Case cases[] = {
      {{5, 1, 4, 2, 3}, 2, 3, 4},
      {{7}, 7, 7, 7},
      {{4, 1, 3, 2}, 1, 2, 3},
      {{9, 1, 8, 2, 7, 3, 6, 4, 5}, 3, 5, 7},
  };
  for (const Case& c : cases) {
    const Spread spread = Quartiles(c.values);
    EXPECT_EQ(spread.low, c.low);
    EXPECT_EQ(spread.median, c.median);
    EXPECT_EQ(spread.high, c.high);
  }
}

}  // namespace
}  // namespace corvane::bench
