#include <gtest/gtest.h>

#include <cmath>

#include "codec/psnr.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;

TEST(Psnr, MatchesTheDefinition) {
  struct Case {
    Bytes a, b;
    double expected;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}, INFINITY},
      // One pixel of four off by 2: mean squared difference 1.
      {{10, 20, 30, 40}, {12, 20, 30, 40}, 10.0 * std::log10(255.0 * 255.0)},
      // Black against white is the worst there is: 0 dB.
      {{0, 0}, {255, 255}, 0.0},
      // Differences count the same either way round.
      {{200, 0}, {0, 200}, 10.0 * std::log10(255.0 * 255.0 / 40000.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_DOUBLE_EQ(Psnr(c.a, c.b), c.expected);
  }
}

}  // namespace
}  // namespace corvane
