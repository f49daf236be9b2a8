// Image differences: PSNR and the largest pixel difference.
#include "codec/fidelity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane {
namespace {

GrayImageView View(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                   std::uint16_t height, std::size_t stride) {
  return {pixels.data(), stride, width, height};
}

TEST(Fidelity, PsnrAndLargestDifference) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> a, b;
    double psnr;
    int maxAbsDiff;
  };
  const Case cases[] = {
      // One pixel of four off by 255: MSE 255^2 / 4, so PSNR 10 log10(4).
      {"one extreme pixel", {0, 7, 7, 7}, {255, 7, 7, 7}, 10.0 * std::log10(4.0), 255},
      // Every pixel off by 1, in both directions: MSE 1.
      {"off by one", {10, 11, 200, 0}, {11, 10, 201, 1}, 20.0 * std::log10(255.0), 1},
      {"identical", {1, 2, 3, 4}, {1, 2, 3, 4}, INFINITY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = CompareGrayImages(View(c.a, 2, 2, 2), View(c.b, 2, 2, 2));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->samples, 4u);
    EXPECT_EQ(d->maxAbsDiff, c.maxAbsDiff);
    if (std::isinf(c.psnr))
      EXPECT_TRUE(std::isinf(d->psnrDb()) && d->psnrDb() > 0);
    else
      EXPECT_NEAR(d->psnrDb(), c.psnr, 1e-12);
  }
}

TEST(Fidelity, StrideBytesAreNotCompared) {
  // Rows of 3 pixels held 4 bytes apart; the fourth byte differs wildly.
  const std::vector<std::uint8_t> a = {5, 5, 5, 0, 9, 9, 9, 0};
  const std::vector<std::uint8_t> b = {5, 5, 6, 255, 9, 9, 9, 255};
  const auto d = CompareGrayImages(View(a, 3, 2, 4), View(b, 3, 2, 4));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->samples, 6u);
  EXPECT_EQ(d->squaredError, 1u);
  EXPECT_EQ(d->maxAbsDiff, 1);
}

TEST(Fidelity, SizesMustMatchAndEmptyIsNotANumber) {
  const std::vector<std::uint8_t> pixels(6);
  EXPECT_FALSE(CompareGrayImages(View(pixels, 3, 2, 3), View(pixels, 2, 3, 2)));
  EXPECT_TRUE(std::isnan(GrayDifference{}.psnrDb()));
}

}  // namespace
}  // namespace corvane
