/*
 * Checks the filter bank's analysis and synthesis against worked values and against a slow 64-bit
 * reference. Analyse and Synthesise size the buffers and run the real filters, while
 * ReferenceAnalyse and ReferenceSynthesise compute the same bands and samples from mirrored
 * indices. The tests go from the rounding product and the edge extension to whole sequences,
 * random ones compared bit for bit, and to the round trip through both directions. The last test
 * passes lengths that the filters must refuse and checks that the buffers keep their contents.
 */
#include "wavelet/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "wavelet/blkcode.h"

namespace corvane {
namespace {

using Samples = std::vector<std::int16_t>;

struct Bands {
  Samples lowpass;
  Samples highpass;
};

// Buffers are sized exactly, so that the sanitizer build catches any read or
// write beyond what the filter bank is allowed to touch.
Bands Analyse(const Samples& x) {
  const auto n = static_cast<std::int32_t>(x.size());
  std::int32_t lo = 0, hi = 0;
  DividedBy2(n, lo, hi);
  Bands bands{Samples(static_cast<std::size_t>(lo)), Samples(static_cast<std::size_t>(hi))};
  Samples scratch(x.size() + 20);
  EXPECT_TRUE(VrekFilter(x.data(), bands.lowpass.data(), bands.highpass.data(), scratch.data(),
                         n, lo, hi));
  return bands;
}

Samples Synthesise(const Bands& bands, std::int32_t n) {
  const std::int32_t even = (n + 1) % 2;
  Samples out(static_cast<std::size_t>(n));
  // The highpass band gains five samples on each side, a zero and four mirrored ones in front and
  // five mirrored ones behind, and one more zero behind when n is even: n 10 gives 4 + 10 + 1 =
  // 15.
  Samples scratch(bands.highpass.size() + 10 + static_cast<std::size_t>(even));
  EXPECT_TRUE(InvVrekFilter(bands.lowpass.data(), bands.highpass.data(), out.data(),
                            scratch.data(), static_cast<std::int32_t>(bands.lowpass.size()),
                            static_cast<std::int32_t>(bands.highpass.size()), n >> 1, even));
  return out;
}

Samples RandomSamples(std::mt19937& random, std::size_t n, int lowest, int highest) {
  std::uniform_int_distribution<int> value(lowest, highest);
  Samples x(n);
  for (auto& s : x) s = static_cast<std::int16_t>(value(random));
  return x;
}

Samples Ramp(std::int16_t n) {
  Samples x(static_cast<std::size_t>(n));
  for (std::int16_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i;
  return x;
}

// --- A slow reference written from the closed form: exact 64-bit sums over
// explicitly mirrored indices, then the exact quotient by 65536 rounded half
// up and reduced modulo 2^16.

std::int16_t RoundExact(std::int64_t sum) {
  // Adding half before the floor sends ties upward: -1.5 is -98304, which becomes -65536 and gives
  // -1.
  const std::int64_t quotient = (sum + 32768) >> 16;  // floor division
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(quotient & 0xFFFF));
}

// Negates in 32 bits because -32768 has no 16-bit opposite; the 32768 then wraps, so -32768 stays
// as it is.
std::int16_t Negated16(std::int16_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(-std::int32_t{v} & 0xFFFF));
}

// Half-sample symmetric extension: x[-1 - k] = x[k], x[N + k] = x[N - 1 - k].
std::int64_t Mirrored(const Samples& x, int n) {
  // An index is reflected at most once at each end, so it must lie between -size and 2 * size - 1.
  // Analysis reaches from -10 to n + 9 at most, so ten samples are the fewest that will do: with
  // ten, index 19 folds to 0.
  const int size = static_cast<int>(x.size());
  if (n < 0) n = -1 - n;
  if (n >= size) n = 2 * size - 1 - n;
  return x[static_cast<std::size_t>(n)];
}

Bands ReferenceAnalyse(const Samples& x) {
  const int n = static_cast<int>(x.size());
  Bands bands;
  for (int i = 0; i < (n + 2) / 2; ++i) {
    std::int64_t sum = 0;
    for (int k = 0; k < 20; ++k) sum += h_array[static_cast<std::size_t>(k)] * Mirrored(x, 2 * i - 10 + k);
    bands.lowpass.push_back(RoundExact(sum));
  }
  // The four taps start at sample 2i, so nothing in front of the sequence is read. The last window
  // ends on the last sample for even n and one mirrored sample beyond it for odd n: n 11 reads 8
  // to 11.
  for (int i = 0; i < (n - 1) / 2; ++i) {
    std::int64_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += g_array[static_cast<std::size_t>(k)] * Mirrored(x, 2 * i + k);
    bands.highpass.push_back(RoundExact(sum));
  }
  return bands;
}

// The highpass band extended antisymmetrically: about a zero in front of
// y[0], and behind about a zero after y[M-1] (even N) or about y[M-1]'s far
// edge (odd N). Negation is 16-bit.
std::int64_t ExtendedHighpass(const Samples& y, bool evenLength, int m) {
  const int size = static_cast<int>(y.size());
  if (m == -1) return 0;
  if (m < -1) return Negated16(y[static_cast<std::size_t>(-m - 2)]);
  if (m < size) return y[static_cast<std::size_t>(m)];
  if (evenLength && m == size) return 0;
  // With four samples and even length, m 4 is the zero, m 5 folds to 3 and m 8 to 0. Odd length
  // has no zero behind: with five samples, m 5 folds to 4 and m 9 to 0.
  const int mirror = evenLength ? 2 * size - m : 2 * size - 1 - m;
  return Negated16(y[static_cast<std::size_t>(mirror)]);
}

std::int16_t ReferenceHighpassPart(const Samples& y, bool evenLength, int first,
                                   const std::array<std::int32_t, 10>& taps) {
  std::int64_t sum = 0;
  for (int k = 0; k < 10; ++k) {
    sum += taps[static_cast<std::size_t>(k)] * ExtendedHighpass(y, evenLength, first + k - 5);
  }
  return RoundExact(sum);
}

std::int16_t Sum16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((a + b) & 0xFFFF));
}

Samples ReferenceSynthesise(const Bands& bands, int n) {
  const Samples& l = bands.lowpass;
  const bool evenLength = n % 2 == 0;
  Samples out(static_cast<std::size_t>(n));
  for (int i = 0; i < n / 2; ++i) {
    const std::int64_t a = l[static_cast<std::size_t>(i)];
    const std::int64_t b = l[static_cast<std::size_t>(i + 1)];
    // The highpass and lowpass parts are rounded apart and then added with wrap. Rounding their
    // joint sum would differ: two halves give 1 + 1 here, but 1 together.
    out[static_cast<std::size_t>(2 * i)] =
        Sum16(ReferenceHighpassPart(bands.highpass, evenLength, i, gt_even),
              RoundExact(34755 * a + 11585 * b));
    out[static_cast<std::size_t>(2 * i + 1)] =
        Sum16(ReferenceHighpassPart(bands.highpass, evenLength, i, gt_odd),
              RoundExact(11585 * a + 34755 * b));
  }
  if (!evenLength) {
    const int h = n / 2;
    // The closing sample has no lowpass value after l[h]; 46340 is 34755 + 11585, so l[h] takes
    // both weights.
    out[static_cast<std::size_t>(n - 1)] =
        Sum16(ReferenceHighpassPart(bands.highpass, evenLength, h, gt_even),
              RoundExact(46340 * std::int64_t{l[static_cast<std::size_t>(h)]}));
  }
  return out;
}

// ---

TEST(InnerProd, RoundsHalfUpAndWrapsInto16Bits) {
  struct Case {
    Samples samples;
    std::vector<std::int32_t> taps;
    std::int16_t expected;
  };
  // Taps are fractions of 65536, so 32768 is a half. In the last case the exact quotient is
  // -61743, which wraps to 3793.
  const Case cases[] = {
      {{1}, {32768}, 1},        // half a unit rounds up
      {{-1}, {32768}, 0},       // -0.5 rounds up to 0
      {{3}, {32768}, 2},        // 1.5
      {{-3}, {32768}, -1},      // -1.5
      {{1}, {32767}, 0},        // just below a half
      {{0, 0}, {61743, 61743}, 0},
      // 4046265362 / 65536 = 61741.4: the 32-bit sum wraps, and so does the
      // 16-bit result, to 61741 - 65536.
      {{32767, 32767}, {61743, 61743}, -3795},
      {{-32768, -32768}, {61743, 61743}, 3793},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.samples[0] << " x " << c.taps[0]);
    EXPECT_EQ(inner_prod(c.samples.data(), c.taps.data(), static_cast<std::int32_t>(c.taps.size())),
              c.expected);
  }
}

TEST(ExpandArray, MirrorsWithTheEdgeSampleRepeated) {
  const Samples x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Slots start at 99 so that an unwritten one shows. The lower count of 11 adds ten samples
  // behind, not eleven.
  Samples e(12 + 20, 99);
  expand_array(e.data(), x.data(), 12, 10, 11, kExtendSymmetric, 0);
  EXPECT_EQ(e, (Samples{10, 9, 8, 7, 6, 5, 4, 3, 2, 1,                       //
                        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,              //
                        12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST(ExpandArray, NegatesAboutInsertedZerosIn16Bits) {
  // The first sample is its own 16-bit negation, hence -32768 on both sides of the zero in front.
  const Samples y = {-32768, 2, 3, 4, 5, 6};
  Samples odd(6 + 10, 99);
  expand_array(odd.data(), y.data(), 6, 4, 5, kExtendAntisymmetric, 0);
  EXPECT_EQ(odd, (Samples{-4, -3, -2, -32768, 0, -32768, 2, 3, 4, 5, 6, -6, -5, -4, -3, -2}));

  Samples even(6 + 11, 99);
  expand_array(even.data(), y.data(), 6, 4, 5, kExtendAntisymmetric, 1);
  EXPECT_EQ(even, (Samples{-4, -3, -2, -32768, 0, -32768, 2, 3, 4, 5, 6, 0, -6, -5, -4, -3, -2}));
}

TEST(ExpandArray, WritesZeroForAMirrorBeyondAShortBandAndNothingForOtherTypes) {
  // Four samples (a sequence of 10): the fifth mirrored sample behind would
  // come from before the band; it is never used, and is not read.
  const Samples y = {1, 2, 3, 4};
  Samples e(4 + 11, 99);
  expand_array(e.data(), y.data(), 4, 4, 5, kExtendAntisymmetric, 1);
  EXPECT_EQ(e, (Samples{-4, -3, -2, -1, 0, 1, 2, 3, 4, 0, -4, -3, -2, -1, 0}));

  Samples untouched(20, 99);
  expand_array(untouched.data(), y.data(), 4, 4, 5, 1, 0);
  EXPECT_EQ(untouched, Samples(20, 99));
}

TEST(VrekFilter, ConstantSequencesGiveTheScaledConstantAndNoDetail) {
  struct Case {
    std::int16_t value;
    std::int16_t lowpass;
  };
  // 32767 x sqrt(2) lies above 32767 and wraps.
  const Case cases[] = {{100, 141}, {-128, -181}, {127, 180}, {1, 1}, {0, 0}, {32767, -19197}};
  for (const Case& c : cases) {
    for (const std::size_t n : {10u, 11u, 20u, 37u, 251u, 500u}) {
      SCOPED_TRACE(::testing::Message() << c.value << " x " << n);
      // A constant mirrors into itself, so outputs at the edges equal those inside. The lowpass
      // gain is sqrt(2): 127 gives 179.6, rounded to 180, and 32767 gives 46339, which wraps to
      // -19197.
      const Bands bands = Analyse(Samples(n, c.value));
      EXPECT_EQ(bands.lowpass, Samples(bands.lowpass.size(), c.lowpass));
      EXPECT_EQ(bands.highpass, Samples(bands.highpass.size(), 0));
    }
  }
}

TEST(VrekFilter, ImpulseMeetsBothCentralTapsThroughTheMirror) {
  Samples x(20, 0);
  x[0] = 100;
  const Bands bands = Analyse(x);
  // Output 0 sees x[0] through tap 10 and, as the mirrored x[-1], through tap 9: 100 * 2 * 61743 /
  // 65536 = 188.4. Highpass windows begin at sample 2i, so just the first one contains the
  // impulse.
  EXPECT_EQ(Samples(bands.lowpass.begin(), bands.lowpass.begin() + 4), (Samples{188, -32, 11, -3}));
  EXPECT_EQ(Samples(bands.highpass.begin(), bands.highpass.begin() + 3), (Samples{18, 0, 0}));
}

TEST(FilterBank, RampsAnalyseToAStraightLowpassAndAreRebuiltExactly) {
  // Sample i is the ramp at 2i - 1/2 times sqrt(2), as if the line ran on past its ends: i 2 gives
  // 3.5 * 1.414 = 4.95, so 5, and i 0 gives -0.7, so -1. Lengths 20 and 21 both have eleven
  // lowpass samples and share this list.
  const Samples lowpass = {-1, 2, 5, 8, 11, 13, 16, 19, 22, 25, 28};
  for (const std::int16_t n : {std::int16_t{20}, std::int16_t{21}}) {
    SCOPED_TRACE(n);
    const Samples ramp = Ramp(n);
    const Bands bands = Analyse(ramp);
    EXPECT_EQ(bands.lowpass, lowpass);
    EXPECT_EQ(bands.highpass, Samples(static_cast<std::size_t>((n - 1) / 2), 0));
    EXPECT_EQ(Synthesise(bands, n), ramp);
  }
}

TEST(FilterBank, MatchesTheClosedFormBitForBitOverTheWholeSampleRange) {
  std::mt19937 random(2024);
  // At the shortest lengths a single 20-tap window is mirrored at both ends at once.
  for (std::size_t n = 10; n <= 300; ++n) {
    SCOPED_TRACE(n);
    const Samples x = RandomSamples(random, n, -32768, 32767);
    const Bands reference = ReferenceAnalyse(x);
    const Bands bands = Analyse(x);
    ASSERT_EQ(bands.lowpass, reference.lowpass);
    ASSERT_EQ(bands.highpass, reference.highpass);

    // Synthesis of arbitrary bands, as dequantized data gives it.
    const Bands arbitrary{RandomSamples(random, reference.lowpass.size(), -32768, 32767),
                          RandomSamples(random, reference.highpass.size(), -32768, 32767)};
    const auto length = static_cast<int>(n);
    ASSERT_EQ(Synthesise(arbitrary, length), ReferenceSynthesise(arbitrary, length));
  }
}

TEST(FilterBank, SynthesisAfterAnalysisIsWithinTwoForThirteenBitSamples) {
  std::mt19937 random(7);
  int worst = 0;
  for (std::size_t n = 10; n <= 600; ++n) {
    for (int round = 0; round < 4; ++round) {
      // Both directions round, so a sample may come back slightly changed. The range stays well
      // inside 16 bits, as large samples wrap in the lowpass band.
      const Samples x = RandomSamples(random, n, -8192, 8191);
      const Samples back = Synthesise(Analyse(x), static_cast<std::int32_t>(n));
      for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(back[i] - x[i]));
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(FilterBank, RefusesSequencesOutsideItsDomainWithoutWriting) {
  Samples in(20, 5), low(20, 99), high(20, 99), scratch(40, 99);
  struct Case {
    std::int32_t n, lowpass_len, highpass_len;
  };
  // The first case has the right band lengths for 9 and fails on shortness alone. A length of 12
  // splits into 7 and 5, so the last two cases are each one short in one band.
  const Case analysis[] = {{9, 5, 4}, {0, 1, -1}, {-4, -1, -3}, {12, 6, 5}, {12, 7, 4}};
  for (const Case& c : analysis) {
    SCOPED_TRACE(c.n);
    EXPECT_FALSE(VrekFilter(in.data(), low.data(), high.data(), scratch.data(), c.n,
                            c.lowpass_len, c.highpass_len));
  }
  struct SynthesisCase {
    std::int32_t lowpass_len, highpass_len, half, even;
  };
  // N is 2 * half + 1 - even. The values 6, 4, 5, 1 are valid for N = 10, and each case from the
  // third on spoils one of them.
  const SynthesisCase synthesis[] = {
      {5, 3, 4, 1},   // N = 8
      {5, 4, 4, 0},   // N = 9
      {6, 4, 5, 2},   // no such parity
      {7, 4, 5, 1},   // lowpass band not HalfLen + 1
      {6, 5, 5, 1},   // highpass band of N = 11 for N = 10
      {6, 4, -1, 1},  // negative half length
  };
  for (const SynthesisCase& c : synthesis) {
    SCOPED_TRACE(::testing::Message() << c.half << "/" << c.even);
    // The roles are turned round here, with low and high as inputs and in as the output, so the
    // checks below cover both filters.
    EXPECT_FALSE(InvVrekFilter(low.data(), high.data(), in.data(), scratch.data(), c.lowpass_len,
                               c.highpass_len, c.half, c.even));
  }
  EXPECT_EQ(in, Samples(20, 5));
  EXPECT_EQ(low, Samples(20, 99));
  EXPECT_EQ(high, Samples(20, 99));
  EXPECT_EQ(scratch, Samples(40, 99));
}

}  // namespace
}  // namespace corvane
