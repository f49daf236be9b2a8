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
#include "wavelet/filter_plain.h"
#include "wavelet/filter_simd.h"

namespace corvane {
namespace {

using Samples = std::vector<std::int16_t>;

// Draws from -spread to spread - 1, so that spread 32768 still fits in 16 bits, and puts -32768 or
// 32767 in about one place in eight. The result has kSimdPadding zeros after its n samples, so a
// caller that takes a length from size() has to resize it first.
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

// n is passed apart from x because x carries padding that is not part of the sequence. The band
// lengths add up to n: 10 gives 6 and 4, 11 gives 6 and 5.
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
  // The lengths come from the vectors' sizes, so the bands must arrive without padding. Half the
  // length and the parity flag together stand for n: 10 is passed as 5 and 1, 11 as 5 and 0.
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

void ExpectSums(const RowSums& actual, const RowSums& expected) {
  EXPECT_EQ(actual.sum, expected.sum);
  EXPECT_EQ(actual.squares, expected.squares);
  EXPECT_EQ(actual.min, expected.min);
  EXPECT_EQ(actual.max, expected.max);
}

TEST(FilterSimd, RowsMatchThePlainBank) {
  std::mt19937 random(7);
  // Ten is the shortest length the plain bank accepts; consecutive lengths bring both parities and
  // many different remainders after whole vectors.
  for (std::int32_t n = 10; n < 140; ++n) {
    for (const int spread : kSpreads) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " spread " << spread);
      const Samples x = Random(random, std::size_t(n), spread);
      const Bands plain = PlainAnalysis(x, n);
      Samples low(plain.low.size() + kSimdPadding), high(plain.high.size() + kSimdPadding);
      // The temporary extension lives until the end of the full expression, so its pointer stays
      // valid for the whole call.
      AnalyzeRow(Extended(x, n, 10, 11, kExtendSymmetric, 0).data(), plain.low.size(),
                 plain.high.size(), low.data(), high.data());
      EXPECT_EQ(Samples(low.begin(), low.begin() + std::ptrdiff_t(plain.low.size())), plain.low);
      EXPECT_EQ(Samples(high.begin(), high.begin() + std::ptrdiff_t(plain.high.size())), plain.high);

      // Synthesis from arbitrary bands, not only from analysed ones.
      Bands bands{Random(random, plain.low.size(), spread), Random(random, plain.high.size(), spread)};
      // Random returned padded bands, and PlainSynthesis would count the padding as samples.
      bands.low.resize(plain.low.size());
      bands.high.resize(plain.high.size());
      const Samples rebuilt = PlainSynthesis(bands, n);
      Samples out(std::size_t(n) + 2 * kSimdPadding);
      // The kernel gets the lowpass band straight from this vector, so the padding goes back on;
      // the highpass band passes through Extended, which adds its own room.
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
      // Rows end where the next row's samples begin: nothing is written past
      // them, and the sums added are those of the row.
      constexpr std::int16_t kUntouched = 0x2BAD;
      for (std::size_t i = 0; i < plain[0].low.size(); ++i) {
        std::vector<const std::int16_t*> window;
        // Lowpass output i takes 20 extension rows from 2i on, since each output moves two samples
        // along. For n 24 the last one, i 12, takes rows 24 to 43, the end of the 44.
        for (std::size_t k = 0; k < 20; ++k) window.push_back(rows[2 * i + k].data());
        Samples low(width + kSimdPadding, kUntouched), high(width + kSimdPadding, kUntouched);
        // The lowpass band is longer by one row for odd n and by two for even n (24 gives 13 and
        // 11), so the last rows are asked for without a highpass output.
        const bool hasHigh = i < plain[0].high.size();
        RowSums lowSums, highSums;
        AnalyzeColumns(window.data(), width, low.data(), hasHigh ? high.data() : nullptr,
                       &lowSums, hasHigh ? &highSums : nullptr);
        Samples lowPlain, highPlain;
        for (std::size_t c = 0; c < width; ++c) {
          lowPlain.push_back(plain[c].low[i]);
          if (hasHigh) highPlain.push_back(plain[c].high[i]);
        }
        ASSERT_EQ(Samples(low.begin(), low.begin() + std::ptrdiff_t(width)), lowPlain) << "row " << i;
        EXPECT_EQ(low[width], kUntouched);
        ExpectSums(lowSums, plain_kernels::SumRow(lowPlain.data(), width));
        if (hasHigh) {
          ASSERT_EQ(Samples(high.begin(), high.begin() + std::ptrdiff_t(width)), highPlain);
          EXPECT_EQ(high[width], kUntouched);
          ExpectSums(highSums, plain_kernels::SumRow(highPlain.data(), width));
        }
      }
      // Without sums, and adding to sums already gathered.
      std::vector<const std::int16_t*> window;
      for (std::size_t k = 0; k < 20; ++k) window.push_back(rows[k].data());
      Samples low(width + kSimdPadding);
      AnalyzeColumns(window.data(), width, low.data(), nullptr);
      EXPECT_EQ(low[0], plain[0].low[0]);
      RowSums twice;
      AnalyzeColumns(window.data(), width, low.data(), nullptr, &twice);
      // The second call adds to what the first left in twice, so the result must be that of the
      // same row counted two times.
      AnalyzeColumns(window.data(), width, low.data(), nullptr, &twice);
      RowSums once = plain_kernels::SumRow(low.data(), width);
      AddSums(once, once);
      ExpectSums(twice, once);

      // Synthesis: the analysed bands rebuilt column by column.
      std::vector<Samples> ext(width), lows(plain[0].low.size(), Samples(width + kSimdPadding));
      for (std::size_t c = 0; c < width; ++c) {
        ext[c] = Extended(plain[c].high, std::int32_t(plain[c].high.size()), 4, 5,
                          kExtendAntisymmetric, (n + 1) % 2);
        for (std::size_t i = 0; i < lows.size(); ++i) lows[i][c] = plain[c].low[i];
      }
      // Each column's extension must have at least the n + 20 samples read here, which is more
      // than the extension fills: n 37 takes 57 from a vector of 18 + 40 plus padding. The
      // unfilled rows are zero, and no window below reaches them.
      std::vector<Samples> erows(std::size_t(n) + 20, Samples(width + kSimdPadding));
      for (std::size_t j = 0; j < erows.size(); ++j)
        for (std::size_t c = 0; c < width; ++c) erows[j][c] = ext[c][j];
      // Each step makes output rows 2i and 2i + 1 from lowpass rows i and i + 1. Row i + 1 exists
      // at the last step because the lowpass band has n / 2 + 1 rows. For odd n the closing row
      // lies outside these pairs.
      for (std::size_t i = 0; i < std::size_t(n >> 1); ++i) {
        std::vector<const std::int16_t*> window;
        // The extension puts five rows in front of the band, so this window covers highpass rows i
        // - 5 to i + 4.
        for (std::size_t k = 0; k < 10; ++k) window.push_back(erows[i + k].data());
        Samples even(width + kSimdPadding), odd(width + kSimdPadding);
        SynthesizeColumns(window.data(), lows[i].data(), lows[i + 1].data(), width, even.data(),
                          odd.data());
        for (std::size_t c = 0; c < width; ++c) {
          const Samples rebuilt = PlainSynthesis(plain[c], n);
          ASSERT_EQ(even[c], rebuilt[2 * i]) << "row " << 2 * i << " column " << c;
          ASSERT_EQ(odd[c], rebuilt[2 * i + 1]) << "row " << 2 * i + 1 << " column " << c;
        }
        // A highpass band of zeros, given as none.
        Samples zeroEven(width + kSimdPadding), zeroOdd(width + kSimdPadding);
        SynthesizeColumns(nullptr, lows[i].data(), lows[i + 1].data(), width, zeroEven.data(),
                          zeroOdd.data());
        for (std::size_t c = 0; c < width; ++c) {
          Bands lowOnly = plain[c];
          // Zeros stay zeros when mirrored and negated, so this band is what the null window has
          // to stand for.
          std::fill(lowOnly.high.begin(), lowOnly.high.end(), std::int16_t{0});
          const Samples rebuilt = PlainSynthesis(lowOnly, n);
          ASSERT_EQ(zeroEven[c], rebuilt[2 * i]) << "zero highpass, column " << c;
          ASSERT_EQ(zeroOdd[c], rebuilt[2 * i + 1]) << "zero highpass, column " << c;
        }
      }
    }
  }
}

TEST(FilterSimd, RowSynthesisToPixelsIsTheClampedRowAndNoMore) {
  std::mt19937 random(9);
  for (std::int32_t n = 10; n < 140; ++n) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    std::int32_t lo = 0, hi = 0;
    DividedBy2(n, lo, hi);
    // Bands that rebuild to values around the pixel range, both sides of it.
    Bands bands{Random(random, std::size_t(lo), 256), Random(random, std::size_t(hi), 256)};
    bands.low.resize(std::size_t(lo));
    bands.high.resize(std::size_t(hi));
    const Samples rebuilt = PlainSynthesis(bands, n);
    bands.low.resize(bands.low.size() + kSimdPadding);
    std::vector<std::uint8_t> pixels(std::size_t(n) + kSimdPadding, 0xA5);
    SynthesizeRowToPixels(bands.low.data(),
                          Extended(bands.high, hi, 4, 5, kExtendAntisymmetric, (n + 1) % 2).data(),
                          std::size_t(n >> 1), n % 2 == 1, pixels.data());
    // The sample is widened to int before 128 is added, so 32767 becomes 32895 and clamps to 255
    // instead of wrapping.
    for (std::int32_t j = 0; j < n; ++j)
      ASSERT_EQ(pixels[std::size_t(j)], std::clamp(rebuilt[std::size_t(j)] + 128, 0, 255)) << j;
    EXPECT_EQ(pixels[std::size_t(n)], 0xA5);
  }
}

// Rows of the largest and smallest values, and both taking turns, as the
// column kernel and the block sums gather them: the sums of squares of two
// lanes of -32768 reach 2^31, which 32-bit signed lanes could not hold.
TEST(FilterSimd, ColumnSumsAreExactAtTheExtremes) {
  // With only the two centre taps (61743 each) in play, values of rows 9
  // and 10 whose output is `target`.
  struct Pair {
    std::int16_t first, second;
  };
  // Tries (x, x) and then (x, x + 1) for rising x. Each step raises the sum by one and the result
  // by 61743 / 65536 = 0.94, less than one, so no output is skipped. The first hit for -32768 is
  // (-17391, -17390), as -34781 * 61743 / 65536 rounds to it. For 32767 it is (-17391, -17391),
  // whose -32769 wraps round to 32767.
  const auto inputsFor = [](std::int16_t target) {
    for (std::int32_t x = -32768; x < 32767; ++x) {
      for (std::int32_t step = 0; step < 2; ++step) {
        const std::int16_t pair[2] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(x + step)};
        if (inner_prod(pair, h_array.data() + 9, 2) == target) return Pair{pair[0], pair[1]};
      }
    }
    ADD_FAILURE() << "no inputs give " << target;
    return Pair{0, 0};
  };
  const Pair lowest = inputsFor(-32768), highest = inputsFor(32767);
  for (const std::size_t width : {1u, 15u, 16u, 17u, 300u}) {
    // Pattern 0 is all lowest, 1 all highest, and 2 alternates them with the lowest in column 0,
    // which is why the first output is 32767 in pattern 1 alone.
    for (int pattern = 0; pattern < 3; ++pattern) {
      // The other rows stay zero, so just taps 9 and 10 contribute and the outputs are exactly the
      // two targets.
      std::vector<Samples> rows(20, Samples(width + kSimdPadding, 0));
      for (std::size_t c = 0; c < width; ++c) {
        const bool low = pattern == 0 || (pattern == 2 && c % 2 == 0);
        rows[9][c] = low ? lowest.first : highest.first;
        rows[10][c] = low ? lowest.second : highest.second;
      }
      std::vector<const std::int16_t*> window;
      for (const Samples& row : rows) window.push_back(row.data());
      Samples out(width + kSimdPadding);
      RowSums sums;
      AnalyzeColumns(window.data(), width, out.data(), nullptr, &sums);
      SCOPED_TRACE(::testing::Message() << "width " << width << " pattern " << pattern);
      ExpectSums(sums, plain_kernels::SumRow(out.data(), width));
      ExpectSums(SumSamples(out.data(), width), plain_kernels::SumRow(out.data(), width));
      EXPECT_EQ(out[0], pattern == 1 ? 32767 : -32768);
    }
  }
}

// The lanes past the end are filled with -32768, which must not count.
TEST(FilterSimd, LargestMagnitudeCountsOnlyTheSamplesGiven) {
  std::mt19937 random(5);
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 300u}) {
    for (const int spread : kSpreads) {
      Samples x = Random(random, n, spread);
      // No sample has a greater magnitude than -32768, so counting a single padding lane would
      // give 32768 where the given samples stay below it, and where n is 0 and the answer must be
      // 0.
      std::fill(x.begin() + std::ptrdiff_t(n), x.end(), std::int16_t{-32768});
      std::int32_t expected = 0;
      // The magnitude of -32768 is 32768, which 16 bits cannot hold, so it is taken and compared
      // in 32.
      for (std::size_t i = 0; i < n; ++i) expected = std::max(expected, std::abs(std::int32_t{x[i]}));
      EXPECT_EQ(LargestMagnitude(x.data(), n), expected) << n << " " << spread;
    }
  }
}

}  // namespace
}  // namespace corvane
