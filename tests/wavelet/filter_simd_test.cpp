// The vector kernels against the plain filter bank, sample for sample, on
// random sequences that include the extremes where sums and results wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "wavelet/blkcode.h"
#include "wavelet/filter.h"
#include "wavelet/filter_simd.h"

namespace corvane {
namespace {

using Samples = std::vector<std::int16_t>;

Samples Random(std::mt19937& random, std::size_t n, int spread) {
  std::uniform_int_distribution<int> value(-spread, spread - 1);
  std::uniform_int_distribution<int> extreme(0, 15);
  Samples x(n + kSimdPadding);
  for (std::size_t i = 0; i < n; ++i) {
    const int pick = extreme(random);
    x[i] = static_cast<std::int16_t>(pick == 0 ? -32768 : pick == 1 ? 32767 : value(random));
  }
  return x;
}

struct Bands {
  Samples low, high;
};

Bands PlainAnalysis(const Samples& x, std::int32_t n) {
  std::int32_t lo = 0, hi = 0;
  DividedBy2(n, lo, hi);
  Bands bands{Samples(std::size_t(lo)), Samples(std::size_t(hi))};
  Samples scratch(std::size_t(n) + 40);
  EXPECT_TRUE(VrekFilter(x.data(), bands.low.data(), bands.high.data(), scratch.data(), n, lo, hi));
  return bands;
}

Samples PlainSynthesis(const Bands& bands, std::int32_t n) {
  Samples out(static_cast<std::size_t>(n)), scratch(static_cast<std::size_t>(n) + 40);
  EXPECT_TRUE(InvVrekFilter(bands.low.data(), bands.high.data(), out.data(), scratch.data(),
                            std::int32_t(bands.low.size()), std::int32_t(bands.high.size()),
                            n >> 1, (n + 1) % 2));
  return out;
}

Samples Extended(const Samples& x, std::int32_t n, std::int32_t upper, std::int32_t lower,
                 std::int32_t type, std::int32_t even) {
  Samples e(std::size_t(n) + 40 + kSimdPadding);
  expand_array(e.data(), x.data(), n, upper, lower, type, even);
  return e;
}

const int kSpreads[] = {256, 8192, 32768};

TEST(FilterSimd, RowsMatchThePlainBank) {
  std::mt19937 random(7);
  for (std::int32_t n = 10; n < 140; ++n) {
    for (const int spread : kSpreads) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " spread " << spread);
      const Samples x = Random(random, std::size_t(n), spread);
      const Bands plain = PlainAnalysis(x, n);
      Samples low(plain.low.size() + kSimdPadding), high(plain.high.size() + kSimdPadding);
      AnalyzeRow(Extended(x, n, 10, 11, kExtendSymmetric, 0).data(), plain.low.size(),
                 plain.high.size(), low.data(), high.data());
      EXPECT_EQ(Samples(low.begin(), low.begin() + std::ptrdiff_t(plain.low.size())), plain.low);
      EXPECT_EQ(Samples(high.begin(), high.begin() + std::ptrdiff_t(plain.high.size())), plain.high);

      // Synthesis from arbitrary bands, not only from analysed ones.
      Bands bands{Random(random, plain.low.size(), spread), Random(random, plain.high.size(), spread)};
      bands.low.resize(plain.low.size());
      bands.high.resize(plain.high.size());
      const Samples rebuilt = PlainSynthesis(bands, n);
      Samples out(std::size_t(n) + 2 * kSimdPadding);
      bands.low.resize(bands.low.size() + kSimdPadding);
      SynthesizeRow(bands.low.data(),
                    Extended(bands.high, std::int32_t(plain.high.size()), 4, 5,
                             kExtendAntisymmetric, (n + 1) % 2).data(),
                    std::size_t(n >> 1), n % 2 == 1, out.data());
      EXPECT_EQ(Samples(out.begin(), out.begin() + n), rebuilt);
    }
  }
}

// Column c of a block of `width` columns is sequence c; the kernels take the
// rows of its extension as pointers.
TEST(FilterSimd, ColumnsMatchThePlainBank) {
  std::mt19937 random(11);
  for (const std::size_t width : {1u, 7u, 16u, 33u, 100u}) {
    for (const std::int32_t n : {10, 11, 24, 37}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " n " << n);
      std::vector<Samples> columns;
      for (std::size_t c = 0; c < width; ++c) columns.push_back(Random(random, std::size_t(n), 32768));
      std::vector<Bands> plain;
      std::vector<Samples> extended;
      for (const Samples& column : columns) {
        plain.push_back(PlainAnalysis(column, n));
        extended.push_back(Extended(column, n, 10, 11, kExtendSymmetric, 0));
      }
      // Rows of the extension: row j holds sample j of every column.
      std::vector<Samples> rows(std::size_t(n) + 20, Samples(width + kSimdPadding));
      for (std::size_t j = 0; j < rows.size(); ++j)
        for (std::size_t c = 0; c < width; ++c) rows[j][c] = extended[c][j];
      for (std::size_t i = 0; i < plain[0].low.size(); ++i) {
        std::vector<const std::int16_t*> window;
        for (std::size_t k = 0; k < 20; ++k) window.push_back(rows[2 * i + k].data());
        Samples low(width + kSimdPadding), high(width + kSimdPadding);
        const bool hasHigh = i < plain[0].high.size();
        AnalyzeColumns(window.data(), width, low.data(), hasHigh ? high.data() : nullptr);
        for (std::size_t c = 0; c < width; ++c) {
          ASSERT_EQ(low[c], plain[c].low[i]) << "low row " << i << " column " << c;
          if (hasHigh) {
            ASSERT_EQ(high[c], plain[c].high[i]) << "high row " << i << " column " << c;
          }
        }
      }

      // Synthesis: the analysed bands rebuilt column by column.
      std::vector<Samples> ext(width), lows(plain[0].low.size(), Samples(width + kSimdPadding));
      for (std::size_t c = 0; c < width; ++c) {
        ext[c] = Extended(plain[c].high, std::int32_t(plain[c].high.size()), 4, 5,
                          kExtendAntisymmetric, (n + 1) % 2);
        for (std::size_t i = 0; i < lows.size(); ++i) lows[i][c] = plain[c].low[i];
      }
      std::vector<Samples> erows(std::size_t(n) + 20, Samples(width + kSimdPadding));
      for (std::size_t j = 0; j < erows.size(); ++j)
        for (std::size_t c = 0; c < width; ++c) erows[j][c] = ext[c][j];
      for (std::size_t i = 0; i < std::size_t(n >> 1); ++i) {
        std::vector<const std::int16_t*> window;
        for (std::size_t k = 0; k < 10; ++k) window.push_back(erows[i + k].data());
        Samples even(width + kSimdPadding), odd(width + kSimdPadding);
        SynthesizeColumns(window.data(), lows[i].data(), lows[i + 1].data(), width, even.data(),
                          odd.data());
        for (std::size_t c = 0; c < width; ++c) {
          const Samples rebuilt = PlainSynthesis(plain[c], n);
          ASSERT_EQ(even[c], rebuilt[2 * i]) << "row " << 2 * i << " column " << c;
          ASSERT_EQ(odd[c], rebuilt[2 * i + 1]) << "row " << 2 * i + 1 << " column " << c;
        }
      }
    }
  }
}

TEST(FilterSimd, RowSumsAreExact) {
  std::mt19937 random(3);
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 300u}) {
    const Samples x = Random(random, n, 32768);
    RowSums expected;
    for (std::size_t i = 0; i < n; ++i) {
      expected.sum += x[i];
      expected.squares += std::uint64_t(std::int64_t{x[i]} * x[i]);
      expected.min = std::min(expected.min, x[i]);
      expected.max = std::max(expected.max, x[i]);
    }
    const RowSums sums = SumRow(x.data(), n);
    EXPECT_EQ(sums.sum, expected.sum) << n;
    EXPECT_EQ(sums.squares, expected.squares) << n;
    EXPECT_EQ(sums.min, expected.min) << n;
    EXPECT_EQ(sums.max, expected.max) << n;
  }
}

// The lanes past the end are filled with -32768, which must not count.
TEST(FilterSimd, LargestMagnitudeCountsOnlyTheSamplesGiven) {
  std::mt19937 random(5);
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 300u}) {
    for (const int spread : kSpreads) {
      Samples x = Random(random, n, spread);
      std::fill(x.begin() + std::ptrdiff_t(n), x.end(), std::int16_t{-32768});
      std::int32_t expected = 0;
      for (std::size_t i = 0; i < n; ++i) expected = std::max(expected, std::abs(std::int32_t{x[i]}));
      EXPECT_EQ(LargestMagnitude(x.data(), n), expected) << n << " " << spread;
      Samples copy(n + kSimdPadding);
      EXPECT_EQ(CopyMeasured(x.data(), n, copy.data()), expected) << n << " " << spread;
      EXPECT_TRUE(std::equal(x.begin(), x.begin() + std::ptrdiff_t(n), copy.begin()));
    }
  }
}

}  // namespace
}  // namespace corvane
