/*
 * Splits one sequence of 16-bit samples into two bands and rebuilds it, one inner product per
 * output sample. Both directions check the lengths first, then build an extended copy of their
 * input in `sym_expand` with expand_array, so the filter loops slide inner_prod along it without
 * special cases at the ends. Analysis reads both bands from that one copy. Synthesis extends only
 * the highpass band, writes its share to the output and then adds the lowpass share read straight
 * from the band. The wrapping helpers keep sums and negations at exactly 16 bits.
 */
#include "wavelet/filter.h"

#include <cstddef>

#include "wavelet/blkcode.h"

namespace corvane {
namespace {

// The tables are fixed by the stored format; these relations between them
// catch a mistyped tap at compile time.
constexpr bool HasHalvesOf(const std::array<std::int32_t, 10>& half, std::size_t first,
                           std::int32_t sign) {
  // Compares each of the ten taps with every second tap of h_array: with first = 1 and sign = 1,
  // half[2] must be h_array[5] = 6496; with first = 0 and sign = -1, half[2] must be -h_array[4] =
  // 924.
  for (std::size_t k = 0; k < half.size(); ++k) {
    if (half[k] != sign * h_array[2 * k + first]) return false;
  }
  return true;
}

constexpr bool IsSymmetric(const std::array<std::int32_t, 20>& taps) {
  for (std::size_t k = 0; k < taps.size(); ++k) {
    if (taps[k] != taps[taps.size() - 1 - k]) return false;
  }
  return true;
}

constexpr std::int32_t kSqrt2Over8 = 11585;  // sqrt(2)/8 x 65536 = 11585.2
static_assert(IsSymmetric(h_array));
static_assert(HasHalvesOf(gt_even, 1, 1) && HasHalvesOf(gt_odd, 0, -1));
static_assert(g_array == std::array<std::int32_t, 4>{kSqrt2Over8, -3 * kSqrt2Over8,
                                                     3 * kSqrt2Over8, -kSqrt2Over8});
static_assert(ht_even == std::array<std::int32_t, 2>{3 * kSqrt2Over8, kSqrt2Over8});
static_assert(ht_odd == std::array<std::int32_t, 2>{kSqrt2Over8, 3 * kSqrt2Over8});

// 16-bit two's-complement arithmetic, done unsigned so that it wraps by
// definition: -(-32768) stays -32768, 30000 + 30000 gives -5536.
std::int16_t Negate16(std::int16_t x) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(x)));
}

// The operands are promoted to int before adding, so the sum is at most 131070 and cannot
// overflow; the outer casts then keep its low 16 bits.
std::int16_t Add16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b)));
}

// x[k], or 0 where k falls outside the n samples of x.
std::int16_t SampleOrZero(const std::int16_t* x, std::int32_t n, std::int32_t k) {
  return (k >= 0 && k < n) ? x[k] : std::int16_t{0};
}

void ExpandSymmetric(std::int16_t* out, const std::int16_t* x, std::int32_t n,
                     std::int32_t upper, std::int32_t lower) {
  for (std::int32_t k = upper - 1; k >= 0; --k) *out++ = SampleOrZero(x, n, k);
  for (std::int32_t k = 0; k < n; ++k) *out++ = x[k];
  // Stops at n - lower + 1, so this end gets lower - 1 samples and the whole extension n + upper +
  // lower - 1. With 10 and 11 that is n + 20, the size of the analysis scratch.
  for (std::int32_t k = n - 1; k >= n - lower + 1; --k) *out++ = SampleOrZero(x, n, k);
}

void ExpandAntisymmetric(std::int16_t* out, const std::int16_t* x, std::int32_t n,
                         std::int32_t upper, std::int32_t lower, std::int32_t even) {
  for (std::int32_t k = upper - 1; k >= 0; --k) *out++ = Negate16(SampleOrZero(x, n, k));
  *out++ = 0;
  for (std::int32_t k = 0; k < n; ++k) *out++ = x[k];
  // An even sequence puts a second zero after the band, so the extension takes n + upper + lower +
  // 2 samples, against one fewer for an odd one.
  if (even != 0) *out++ = 0;
  for (std::int32_t k = n - 1; k >= n - lower; --k) *out++ = Negate16(SampleOrZero(x, n, k));
}

bool HasBandLengthsOf(std::int32_t n, std::int32_t lowpass_len, std::int32_t highpass_len) {
  // The range is tested before the lengths are derived. For n = 11 the bands must be 6 and 5, for
  // n = 10 they must be 6 and 4.
  if (n < kMinFilterLength || n > kMaxFilterLength) return false;
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  DividedBy2(n, lo, hi);
  return lowpass_len == lo && highpass_len == hi;
}

}  // namespace

std::int16_t inner_prod(const std::int16_t* pt_involved, const std::int32_t* spline,
                        std::int32_t Len) {
  // Unsigned arithmetic is two's complement modulo 2^32, exactly the wrap of
  // the accumulator. With the bank's taps (below 2^16) every product is exact
  // and only the running sum can wrap.
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < Len; ++i) {
    sum += static_cast<std::uint32_t>(pt_involved[i]) * static_cast<std::uint32_t>(spline[i]);
  }
  // Adds half of 65536 so that the shift rounds half up: a sum of 98304 (1.5) gives 2, and -98304
  // (-1.5) gives -1.
  sum += 0x8000u;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(sum) >> 16);
}

void expand_array(std::int16_t* expanded, const std::int16_t* original_array,
                  std::int32_t array_len, std::int32_t upper_limit,
                  std::int32_t lower_limit, std::int32_t type, std::int32_t even) {
  if (type == kExtendSymmetric) {
    ExpandSymmetric(expanded, original_array, array_len, upper_limit, lower_limit);
  } else if (type == kExtendAntisymmetric) {
    ExpandAntisymmetric(expanded, original_array, array_len, upper_limit, lower_limit, even);
  }
}

bool VrekFilter(const std::int16_t* buffer, std::int16_t* buftemp,
                std::int16_t* buftemp1, std::int16_t* sym_expand,
                std::int32_t LoopLen, std::int32_t lowpass_len,
                std::int32_t highpass_len) {
  if (!HasBandLengthsOf(LoopLen, lowpass_len, highpass_len)) return false;
  // e[j] = x[j - 10]: lowpass sample i is centred between x[2i - 1] and
  // x[2i], highpass sample i between x[2i + 1] and x[2i + 2].
  expand_array(sym_expand, buffer, LoopLen, 10, 11, kExtendSymmetric, 0);
  for (std::int32_t i = 0; i < lowpass_len; ++i) {
    // The window advances two samples per output. For 10 samples the sixth lowpass output reads
    // entries 10 to 29, ending exactly at the last of the 30 extended samples.
    buftemp[i] = inner_prod(sym_expand + 2 * i, h_array.data(), 20);
  }
  for (std::int32_t i = 0; i < highpass_len; ++i) {
    // Offset 10 skips the leading mirror, so output i covers x[2i] to x[2i + 3]. Only an odd
    // length reaches past the end, by one mirrored sample: for 11 samples the last window is x[8]
    // to x[11].
    buftemp1[i] = inner_prod(sym_expand + 2 * i + 10, g_array.data(), 4);
  }
  return true;
}

bool InvVrekFilter(const std::int16_t* buftemp, const std::int16_t* buftemp1,
                   std::int16_t* buffer, std::int16_t* sym_expand,
                   std::int32_t lowpass_len, std::int32_t highpass_len,
                   std::int32_t HalfLen, std::int32_t even) {
  // HalfLen is bounded before it is doubled, so the length computed next cannot overflow.
  if ((even != 0 && even != 1) || HalfLen < 0 || HalfLen > kMaxFilterLength / 2) return false;
  const std::int32_t n = 2 * HalfLen + 1 - even;
  if (lowpass_len != HalfLen + 1 || !HasBandLengthsOf(n, lowpass_len, highpass_len)) {
    return false;
  }
  // The highpass band is extended first because both output parities read it. Ten output samples
  // have a band of 4 and an extension of 4 + 1 + 4 + 1 + 5 = 15 entries, of which the last window,
  // at i = 4, ends at entry 13.
  expand_array(sym_expand, buftemp1, highpass_len, 4, 5, kExtendAntisymmetric, even);
  for (std::int32_t i = 0; i < HalfLen; ++i) {
    // The same ten entries give both samples of a pair; only the taps differ.
    buffer[2 * i] = inner_prod(sym_expand + i, gt_even.data(), 10);
    buffer[2 * i + 1] = inner_prod(sym_expand + i, gt_odd.data(), 10);
  }
  // Must follow the highpass pass, whose results it adds to. The last pair reads buftemp[HalfLen],
  // which is why the lowpass band needs HalfLen + 1 samples for either parity.
  for (std::int32_t i = 0; i < HalfLen; ++i) {
    buffer[2 * i] = Add16(buffer[2 * i], inner_prod(buftemp + i, ht_even.data(), 2));
    buffer[2 * i + 1] = Add16(buffer[2 * i + 1], inner_prod(buftemp + i, ht_odd.data(), 2));
  }
  if (even == 0) {
    // The last lowpass sample is its own mirror image across the end.
    const std::int16_t last[2] = {buftemp[HalfLen], buftemp[HalfLen]};
    buffer[2 * HalfLen] = Add16(inner_prod(last, ht_even.data(), 2),
                                inner_prod(sym_expand + HalfLen, gt_even.data(), 10));
  }
  return true;
}

}  // namespace corvane
