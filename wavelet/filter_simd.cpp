// Vector filter bank kernels, compiled once per instruction set and chosen at
// run time (see filter_simd.h for the contracts).
#include "wavelet/simd_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "wavelet/filter_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wavelet/filter.h"
#include "wavelet/filter_plain.h"
#include "wavelet/filter_simd.h"

#ifndef CORVANE_FILTER_TERMS
#define CORVANE_FILTER_TERMS
namespace corvane::filter_terms {

// One pairwise product term: lane p of the result adds t0 * x[offset + 2p] +
// t1 * x[offset + 2p + 1] along a row, or t0 * rows[offset][c] +
// t1 * rows[offset + 1][c] down the columns; and wide0 (wide1) times 65536
// times the first (second) sample, which needs no multiplication: modulo
// 2^32 it is the sample moved to the upper half of its 32-bit lane.
struct Term {
  std::size_t offset;
  std::int16_t t0;
  std::int16_t t1;
  std::int8_t wide0 = 0;
  std::int8_t wide1 = 0;
};

// The taps beyond 16 bits are written as 65536 plus a 16-bit rest:
// 61743 = 65536 - 3793, 34755 = 65536 - 30781.
// Analysis lowpass over e[2i .. 2i + 19].
inline constexpr std::array<Term, 10> kAnalysisLow = {{{0, -44, 133},
                                                       {2, 331, -1351},
                                                       {4, -924, 6496},
                                                       {6, 806, -20984},
                                                       {8, 134, -3793, 0, 1},
                                                       {10, -3793, 134, 1, 0},
                                                       {12, -20984, 806},
                                                       {14, 6496, -924},
                                                       {16, -1351, 331},
                                                       {18, 133, -44}}};
// Analysis highpass over e[2i + 10 .. 2i + 13].
inline constexpr std::array<Term, 2> kAnalysisHigh = {
    {{10, 11585, 30781, 0, -1}, {12, -30781, -11585, 1, 0}}};
// Synthesis highpass over e[i .. i + 9], even and odd outputs.
inline constexpr std::array<Term, 5> kSynthesisEven = {
    {{0, 133, -1351}, {2, 6496, -20984}, {4, -3793, 134, 1, 0}, {6, 806, -924}, {8, 331, -44}}};
inline constexpr std::array<Term, 5> kSynthesisOdd = {
    {{0, 44, -331}, {2, 924, -806}, {4, -134, 3793, 0, -1}, {6, 20984, -6496}, {8, 1351, -133}}};
// Synthesis lowpass over l[i], l[i + 1].
inline constexpr std::array<Term, 1> kLowEven = {{{0, -30781, 11585, 1, 0}}};
inline constexpr std::array<Term, 1> kLowOdd = {{{0, 11585, -30781, 0, 1}}};

// The terms must add up to the bank's taps exactly.
template <std::size_t K, std::size_t T>
constexpr bool SumsTo(const std::array<Term, K>& terms, const std::array<std::int32_t, T>& taps,
                      std::size_t first) {
  std::array<std::int32_t, 24> sum{};
  for (const Term& term : terms) {
    sum[term.offset] += term.t0 + 65536 * term.wide0;
    sum[term.offset + 1] += term.t1 + 65536 * term.wide1;
  }
  for (std::size_t k = 0; k < sum.size(); ++k) {
    const bool inside = k >= first && k < first + T;
    if (sum[k] != (inside ? taps[k - first] : 0)) return false;
  }
  return true;
}
static_assert(SumsTo(kAnalysisLow, h_array, 0));
static_assert(SumsTo(kAnalysisHigh, g_array, 10));
static_assert(SumsTo(kSynthesisEven, gt_even, 0));
static_assert(SumsTo(kSynthesisOdd, gt_odd, 0));
static_assert(SumsTo(kLowEven, ht_even, 0));
static_assert(SumsTo(kLowOdd, ht_odd, 0));

}  // namespace corvane::filter_terms
#endif

HWY_BEFORE_NAMESPACE();
namespace corvane::HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the plain kernels.
void AnalyzeRowImpl(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                    std::int16_t* low, std::int16_t* high) {
  plain_kernels::AnalyzeRow(e, lowLen, highLen, low, high);
}
void SynthesizeRowImpl(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                       bool odd, std::int16_t* out) {
  plain_kernels::SynthesizeRow(low, e, halfLen, odd, out);
}
void AnalyzeColumnsImpl(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                        std::int16_t* high, RowSums* lowSums, RowSums* highSums) {
  plain_kernels::AnalyzeColumns(rows, width, low, high, lowSums, highSums);
}
void SynthesizeRowToPixelsImpl(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                               bool odd, std::uint8_t* out) {
  plain_kernels::SynthesizeRowToPixels(low, e, halfLen, odd, out);
}
void SynthesizeColumnsImpl(const std::int16_t* const* e, const std::int16_t* low0,
                           const std::int16_t* low1, std::size_t width, std::int16_t* even,
                           std::int16_t* odd) {
  plain_kernels::SynthesizeColumns(e, low0, low1, width, even, odd);
}
std::int32_t LargestMagnitudeImpl(const std::int16_t* row, std::size_t count) {
  return plain_kernels::LargestMagnitude(row, count);
}
void PixelsToCoefficientsImpl(const std::uint8_t* pixels, std::size_t count, std::int16_t* out) {
  plain_kernels::PixelsToCoefficients(pixels, count, out);
}
RowSums SumSamplesImpl(const std::int16_t* samples, std::size_t count) {
  return plain_kernels::SumRow(samples, count);
}
#else
namespace hn = hwy::HWY_NAMESPACE;
using filter_terms::Term;

using D16 = hn::ScalableTag<std::int16_t>;
using D32 = hn::Repartition<std::int32_t, D16>;
using DU32 = hn::RebindToUnsigned<D32>;
using DHalf16 = hn::Rebind<std::int16_t, D32>;
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;
using VU32 = hn::Vec<DU32>;

// Lane p: a[2p] * b[2p] + a[2p + 1] * b[2p + 1], modulo 2^32.
HWY_INLINE VU32 PairProducts(V16 a, V16 b) {
  const D32 d32;
  V32 odd = hn::Zero(d32);
  const V32 even = hn::ReorderWidenMulAccumulate(d32, a, b, hn::Zero(d32), odd);
  return hn::BitCast(DU32(), hn::RearrangeToOddPlusEven(even, odd));
}

HWY_INLINE V16 Taps(const Term& term) {
  const auto pair = static_cast<std::uint32_t>(static_cast<std::uint16_t>(term.t0)) |
                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(term.t1)) << 16;
  return hn::BitCast(D16(), hn::Set(DU32(), pair));
}

// The sum plus one half, shifted right arithmetically: lies in the 16-bit
// range, so narrowing it saturates nothing.
HWY_INLINE V32 Rounded(VU32 sum) {
  return hn::ShiftRight<16>(hn::BitCast(D32(), hn::Add(sum, hn::Set(DU32(), 0x8000u))));
}

// The low 16 bits of every lane of a and b, as one vector in lane order
// a[0], b[0], a[1], b[1], ...
HWY_INLINE V16 LowHalves(V32 a, V32 b) {
  const D16 d16;
  return hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16>(b)), hn::BitCast(d16, a));
}

// The products of one term with the pairs of `pairs`, 65536 parts included.
HWY_INLINE VU32 TermProducts(const Term& term, V16 pairs) {
  const DU32 du32;
  VU32 sum = PairProducts(pairs, Taps(term));
  const VU32 lanes = hn::BitCast(du32, pairs);
  if (term.wide0 != 0) {
    const VU32 first = hn::ShiftLeft<16>(lanes);
    sum = term.wide0 > 0 ? hn::Add(sum, first) : hn::Sub(sum, first);
  }
  if (term.wide1 != 0) {
    const VU32 second = hn::And(lanes, hn::Set(du32, 0xFFFF0000u));
    sum = term.wide1 > 0 ? hn::Add(sum, second) : hn::Sub(sum, second);
  }
  return sum;
}

template <std::size_t K>
HWY_INLINE VU32 RowSum(const std::array<Term, K>& terms, const std::int16_t* x) {
  const D16 d16;
  VU32 sum = hn::Zero(DU32());
#pragma GCC unroll 16
  for (std::size_t k = 0; k < K; ++k)
    sum = hn::Add(sum, TermProducts(terms[k], hn::LoadU(d16, x + terms[k].offset)));
  return sum;
}

template <std::size_t K>
HWY_INLINE void RowBand(const std::array<Term, K>& terms, const std::int16_t* e,
                        std::size_t length, std::int16_t* out) {
  const DHalf16 dh16;
  const std::size_t lanes = hn::Lanes(D32());
  for (std::size_t i = 0; i < length; i += lanes)
    hn::StoreU(hn::DemoteTo(dh16, Rounded(RowSum(terms, e + 2 * i))), dh16, out + i);
}

void AnalyzeRowImpl(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                    std::int16_t* low, std::int16_t* high) {
  RowBand(filter_terms::kAnalysisLow, e, lowLen, low);
  RowBand(filter_terms::kAnalysisHigh, e, highLen, high);
}

// Outputs 2i and 2i + 1 for i = i0 .. i0 + 2L - 1 (L lanes of 32 bits):
// lanes q of the sums at even i (x + i0) and at odd i (x + i0 + 1) are
// combined back into order, 2 x 2L samples from out on.
HWY_INLINE void SynthesizeRowStep(const std::int16_t* low, const std::int16_t* e, std::size_t i0,
                                  std::int16_t* out) {
  using namespace filter_terms;
  const D16 d16;
  const std::int16_t* ee = e + i0;
  const std::int16_t* ll = low + i0;
  const V32 evenAtEven = hn::Add(Rounded(RowSum(kSynthesisEven, ee)), Rounded(RowSum(kLowEven, ll)));
  const V32 oddAtEven = hn::Add(Rounded(RowSum(kSynthesisOdd, ee)), Rounded(RowSum(kLowOdd, ll)));
  const V32 evenAtOdd =
      hn::Add(Rounded(RowSum(kSynthesisEven, ee + 1)), Rounded(RowSum(kLowEven, ll + 1)));
  const V32 oddAtOdd =
      hn::Add(Rounded(RowSum(kSynthesisOdd, ee + 1)), Rounded(RowSum(kLowOdd, ll + 1)));
  hn::StoreInterleaved2(LowHalves(evenAtEven, evenAtOdd), LowHalves(oddAtEven, oddAtOdd), d16, out);
}

// The last sample of an odd length: the last lowpass sample is its own
// mirror image across the end.
HWY_INLINE std::int16_t LastOddSample(const std::int16_t* low, const std::int16_t* e,
                                      std::size_t halfLen) {
  // inner_prod's sums, modulo 2^32, with the taps known here.
  const auto rounded = [](std::uint32_t sum) {
    return static_cast<std::int16_t>(static_cast<std::int32_t>(sum + 0x8000u) >> 16);
  };
  std::uint32_t high = 0;
  for (std::size_t k = 0; k < gt_even.size(); ++k)
    high += static_cast<std::uint32_t>(e[halfLen + k]) * static_cast<std::uint32_t>(gt_even[k]);
  const std::uint32_t lowSum = static_cast<std::uint32_t>(low[halfLen]) *
                               static_cast<std::uint32_t>(ht_even[0] + ht_even[1]);
  return plain_kernels::Add16(rounded(high), rounded(lowSum));
}

void SynthesizeRowImpl(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                       bool odd, std::int16_t* out) {
  const std::size_t step = hn::Lanes(D16());
  for (std::size_t i0 = 0; i0 < halfLen; i0 += step) SynthesizeRowStep(low, e, i0, out + 2 * i0);
  if (odd) out[2 * halfLen] = LastOddSample(low, e, halfLen);
}

// Each step's samples go through a small buffer in the cache, plus 128 and
// narrowed with saturation to bytes, which is the clamp to 0..255.
void SynthesizeRowToPixelsImpl(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                               bool odd, std::uint8_t* out) {
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  const std::size_t step = hn::Lanes(d16);
  const V16 shift = hn::Set(d16, 128);
  HWY_ALIGN std::int16_t samples[2 * hn::MaxLanes(d16)];
  HWY_ALIGN std::uint8_t pixels[2 * hn::MaxLanes(d16)];
  for (std::size_t i0 = 0; i0 < halfLen; i0 += step) {
    SynthesizeRowStep(low, e, i0, samples);
    const std::size_t count = std::min(2 * step, 2 * (halfLen - i0));
    std::uint8_t* to = count == 2 * step ? out + 2 * i0 : pixels;
    for (std::size_t half = 0; half < 2; ++half) {
      const V16 v = hn::SaturatedAdd(hn::Load(d16, samples + half * step), shift);
      hn::StoreU(hn::DemoteTo(d8, v), d8, to + half * step);
    }
    if (to == pixels) std::memcpy(out + 2 * i0, pixels, count);
  }
  if (odd) out[2 * halfLen] = plain_kernels::PixelOf(LastOddSample(low, e, halfLen));
}

struct ColumnSums {
  VU32 lower;
  VU32 upper;
};

template <std::size_t K>
HWY_INLINE ColumnSums ColumnSum(const std::array<Term, K>& terms, const std::int16_t* const* rows,
                                std::size_t c) {
  const D16 d16;
  ColumnSums sums{hn::Zero(DU32()), hn::Zero(DU32())};
#pragma GCC unroll 16
  for (std::size_t k = 0; k < K; ++k) {
    const V16 a = hn::LoadU(d16, rows[terms[k].offset] + c);
    const V16 b = hn::LoadU(d16, rows[terms[k].offset + 1] + c);
    sums.lower = hn::Add(sums.lower, TermProducts(terms[k], hn::InterleaveLower(d16, a, b)));
    sums.upper = hn::Add(sums.upper, TermProducts(terms[k], hn::InterleaveUpper(d16, a, b)));
  }
  return sums;
}

// Interleaving and narrowing both work within 128-bit blocks, so together
// they leave the columns in order.
HWY_INLINE V16 Narrowed(const ColumnSums& sums) {
  return hn::ReorderDemote2To(D16(), Rounded(sums.lower), Rounded(sums.upper));
}

// The first `count` lanes of v, and nothing past them: through a buffer
// unless the vector is whole.
HWY_INLINE void StoreFirst(V16 v, std::size_t count, std::int16_t* out) {
  const D16 d16;
  if (count == hn::Lanes(d16)) {
    hn::StoreU(v, d16, out);
    return;
  }
#if HWY_TARGET <= HWY_AVX3 && HWY_ARCH_X86
  // A masked store writes the lanes alone: the samples after them may be the
  // next block's, or another band's, written already.
  hn::BlendedStore(v, hn::FirstN(d16, count), d16, out);
#else
  HWY_ALIGN std::int16_t lanes[hn::MaxLanes(d16)];
  hn::Store(v, d16, lanes);
  std::memcpy(out, lanes, count * sizeof(std::int16_t));
#endif
}

// RowSums gathered lane by lane: pair sums in 32 bits (a row of at most
// 65535 samples cannot overflow them), squares in 64.
struct LaneSums {
  V32 sum;
  hn::Vec<hn::Repartition<std::uint64_t, D16>> squares;
  V16 low, high;
};

HWY_INLINE LaneSums NoSums() {
  const D16 d16;
  return {hn::Zero(D32()), hn::Zero(hn::Repartition<std::uint64_t, D16>()),
          hn::Set(d16, INT16_MAX), hn::Set(d16, INT16_MIN)};
}

// The first `count` lanes of v.
HWY_INLINE void Gather(LaneSums& sums, V16 v, std::size_t count) {
  const D16 d16;
  const hn::Repartition<std::uint64_t, D16> du64;
  const auto inside = hn::FirstN(d16, count);
  const V16 counted = hn::IfThenElseZero(inside, v);
  sums.sum = hn::Add(sums.sum, hn::BitCast(D32(), PairProducts(counted, hn::Set(d16, 1))));
  const auto pairs = hn::BitCast(du64, PairProducts(counted, counted));  // each at most 2^31
  sums.squares = hn::Add(sums.squares, hn::Add(hn::ShiftRight<32>(pairs),
                                               hn::And(pairs, hn::Set(du64, 0xFFFFFFFFu))));
  sums.low = hn::Min(sums.low, hn::IfThenElse(inside, v, hn::Set(d16, INT16_MAX)));
  sums.high = hn::Max(sums.high, hn::IfThenElse(inside, v, hn::Set(d16, INT16_MIN)));
}

HWY_INLINE void AddLanes(const LaneSums& lanes, RowSums& into) {
  const D16 d16;
  RowSums row;
  row.sum = hn::GetLane(hn::SumOfLanes(D32(), lanes.sum));
  row.squares = hn::GetLane(hn::SumOfLanes(hn::Repartition<std::uint64_t, D16>(), lanes.squares));
  row.min = hn::GetLane(hn::MinOfLanes(d16, lanes.low));
  row.max = hn::GetLane(hn::MaxOfLanes(d16, lanes.high));
  AddSums(into, row);
}

// Both bands are formed before either is stored, so that the rows they
// share are loaded and interleaved once.
template <bool kHigh, bool kSums>
HWY_INLINE void AnalyzeColumnsAs(const std::int16_t* const* rows, std::size_t width,
                                 std::int16_t* low, std::int16_t* high, RowSums* lowSums,
                                 RowSums* highSums) {
  const std::size_t step = hn::Lanes(D16());
  LaneSums lowLanes = NoSums(), highLanes = NoSums();
  for (std::size_t c = 0; c < width; c += step) {
    const std::size_t count = std::min(step, width - c);
    const V16 lowRow = Narrowed(ColumnSum(filter_terms::kAnalysisLow, rows, c));
    if constexpr (kHigh) {
      const V16 highRow = Narrowed(ColumnSum(filter_terms::kAnalysisHigh, rows, c));
      StoreFirst(highRow, count, high + c);
      if constexpr (kSums) Gather(highLanes, highRow, count);
    }
    StoreFirst(lowRow, count, low + c);
    if constexpr (kSums) Gather(lowLanes, lowRow, count);
  }
  if constexpr (kSums) {
    if (lowSums != nullptr) AddLanes(lowLanes, *lowSums);
    if (kHigh && highSums != nullptr) AddLanes(highLanes, *highSums);
  }
}

void AnalyzeColumnsImpl(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                        std::int16_t* high, RowSums* lowSums, RowSums* highSums) {
  const bool sums = lowSums != nullptr || highSums != nullptr;
  if (high == nullptr) {
    if (sums) AnalyzeColumnsAs<false, true>(rows, width, low, high, lowSums, nullptr);
    else AnalyzeColumnsAs<false, false>(rows, width, low, high, nullptr, nullptr);
  } else {
    if (sums) AnalyzeColumnsAs<true, true>(rows, width, low, high, lowSums, highSums);
    else AnalyzeColumnsAs<true, false>(rows, width, low, high, nullptr, nullptr);
  }
}

void SynthesizeColumnsImpl(const std::int16_t* const* e, const std::int16_t* low0,
                           const std::int16_t* low1, std::size_t width, std::int16_t* even,
                           std::int16_t* odd) {
  using namespace filter_terms;
  const D16 d16;
  const std::size_t step = hn::Lanes(d16);
  const std::int16_t* const lows[2] = {low0, low1};
  if (e == nullptr) {
    // A highpass band of zeros adds the rounding of 0, which is 0.
    for (std::size_t c = 0; c < width; c += step) {
      hn::StoreU(Narrowed(ColumnSum(kLowEven, lows, c)), d16, even + c);
      hn::StoreU(Narrowed(ColumnSum(kLowOdd, lows, c)), d16, odd + c);
    }
    return;
  }
  for (std::size_t c = 0; c < width; c += step) {
    // Highpass and lowpass parts are rounded apart and added in 16 bits;
    // both rows are formed before either is stored (shared loads).
    const V16 evenRow = hn::Add(Narrowed(ColumnSum(kSynthesisEven, e, c)),
                                Narrowed(ColumnSum(kLowEven, lows, c)));
    const V16 oddRow = hn::Add(Narrowed(ColumnSum(kSynthesisOdd, e, c)),
                               Narrowed(ColumnSum(kLowOdd, lows, c)));
    hn::StoreU(evenRow, d16, even + c);
    hn::StoreU(oddRow, d16, odd + c);
  }
}

void PixelsToCoefficientsImpl(const std::uint8_t* pixels, std::size_t count, std::int16_t* out) {
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  const std::size_t step = hn::Lanes(d16);
  const V16 shift = hn::Set(d16, 128);
  std::size_t i = 0;
  for (; i + step <= count; i += step)
    hn::StoreU(hn::Sub(hn::BitCast(d16, hn::PromoteTo(hn::RebindToUnsigned<D16>(), hn::LoadU(d8, pixels + i))), shift),
               d16, out + i);
  plain_kernels::PixelsToCoefficients(pixels + i, count - i, out + i);
}

RowSums SumSamplesImpl(const std::int16_t* samples, std::size_t count) {
  const std::size_t step = hn::Lanes(D16());
  LaneSums lanes = NoSums();
  std::size_t c = 0;
  for (; c + step <= count; c += step) Gather(lanes, hn::LoadU(D16(), samples + c), step);
  if (c < count) Gather(lanes, hn::LoadU(D16(), samples + c), count - c);
  RowSums sums;
  AddLanes(lanes, sums);
  return sums;
}

std::int32_t LargestMagnitudeImpl(const std::int16_t* row, std::size_t count) {
  const D16 d16;
  const std::size_t step = hn::Lanes(d16);
  V16 low = hn::Set(d16, INT16_MAX);
  V16 high = hn::Set(d16, INT16_MIN);
  for (std::size_t c = 0; c < count; c += step) {
    // Lanes past the end are read, as the padding allows, but not counted.
    const auto inside = hn::FirstN(d16, count - c);
    const V16 v = hn::LoadU(d16, row + c);
    low = hn::Min(low, hn::IfThenElse(inside, v, hn::Set(d16, INT16_MAX)));
    high = hn::Max(high, hn::IfThenElse(inside, v, hn::Set(d16, INT16_MIN)));
  }
  const std::int32_t smallest = hn::GetLane(hn::MinOfLanes(d16, low));
  const std::int32_t largest = hn::GetLane(hn::MaxOfLanes(d16, high));
  return std::max({0, -smallest, largest});
}
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace corvane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvane {

void AnalyzeRow(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                std::int16_t* low, std::int16_t* high) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(AnalyzeRowImpl);
  kernel(e, lowLen, highLen, low, high);
}

void SynthesizeRow(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen, bool odd,
                   std::int16_t* out) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(SynthesizeRowImpl);
  kernel(low, e, halfLen, odd, out);
}

void AnalyzeColumns(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                    std::int16_t* high, RowSums* lowSums, RowSums* highSums) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(AnalyzeColumnsImpl);
  kernel(rows, width, low, high, lowSums, highSums);
}

void SynthesizeRowToPixels(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                           bool odd, std::uint8_t* out) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(SynthesizeRowToPixelsImpl);
  kernel(low, e, halfLen, odd, out);
}

void SynthesizeColumns(const std::int16_t* const* e, const std::int16_t* low0,
                       const std::int16_t* low1, std::size_t width, std::int16_t* even,
                       std::int16_t* odd) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(SynthesizeColumnsImpl);
  kernel(e, low0, low1, width, even, odd);
}

RowSums SumSamples(const std::int16_t* samples, std::size_t count) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(SumSamplesImpl);
  return kernel(samples, count);
}

std::int32_t LargestMagnitude(const std::int16_t* row, std::size_t count) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(LargestMagnitudeImpl);
  return kernel(row, count);
}

void PixelsToCoefficients(const std::uint8_t* pixels, std::size_t count, std::int16_t* out) {
  static const auto kernel = CORVANE_CHOOSE_KERNEL(PixelsToCoefficientsImpl);
  kernel(pixels, count, out);
}

// A build for one instruction set alone (WebAssembly's) names that one.
std::string SimdTargetName() {
#ifdef HWY_COMPILE_ONLY_STATIC
  return hwy::TargetName(HWY_STATIC_TARGET);
#else
  return std::string(SimdTargetName(ActiveSimdTarget()));
#endif
}

}  // namespace corvane
#endif
