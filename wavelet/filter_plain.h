// The filter bank kernels of filter_simd.h one output sample at a time
// through inner_prod: the reference the vector versions must match, and the
// kernels of builds without a vector library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "wavelet/filter.h"
#include "wavelet/filter_simd.h"

namespace corvane::plain_kernels {

// Wraps modulo 2^16 like the addition in filter.cpp, whose helper is local to that file; both must
// agree for the results to match bit for bit.
inline std::int16_t Add16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b)));
}

// Expects a row that is already extended, with x[0] at e[10], and checks no lengths: the lowpass
// loop reads 2 * lowLen + 18 samples of `e`.
inline void AnalyzeRow(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                       std::int16_t* low, std::int16_t* high) {
  for (std::size_t i = 0; i < lowLen; ++i) low[i] = inner_prod(e + 2 * i, h_array.data(), 20);
  for (std::size_t i = 0; i < highLen; ++i)
    high[i] = inner_prod(e + 2 * i + 10, g_array.data(), 4);
}


inline void AddSample(RowSums& sums, std::int16_t v) {
  sums.sum += v;
  // The square is formed in 32 bits, which is enough: the largest, of -32768, is 1073741824.
  sums.squares += static_cast<std::uint64_t>(std::int32_t{v} * v);
  sums.min = v < sums.min ? v : sums.min;
  sums.max = v > sums.max ? v : sums.max;
}

// Filters down the columns by gathering 20 rows into a small array for each column. One call makes
// one output row per band, the highpass one from rows 10 to 13 of the same window.
inline void AnalyzeColumns(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                           std::int16_t* high, RowSums* lowSums, RowSums* highSums) {
  std::int16_t column[20];
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t k = 0; k < 20; ++k) column[k] = rows[k][c];
    low[c] = inner_prod(column, h_array.data(), 20);
    if (lowSums != nullptr) AddSample(*lowSums, low[c]);
    // Without a highpass row its sums are skipped too, even if highSums is given.
    if (high == nullptr) continue;
    high[c] = inner_prod(column + 10, g_array.data(), 4);
    if (highSums != nullptr) AddSample(*highSums, high[c]);
  }
}

inline void SynthesizeColumns(const std::int16_t* const* e, const std::int16_t* low0,
                              const std::int16_t* low1, std::size_t width, std::int16_t* even,
                              std::int16_t* odd) {
  // Zeroed once and left so when `e` is null: the highpass part is then (0 + 0x8000) >> 16 = 0,
  // and the output is the lowpass part alone.
  std::int16_t column[10] = {};
  for (std::size_t c = 0; c < width; ++c) {
    if (e != nullptr)
      for (std::size_t k = 0; k < 10; ++k) column[k] = e[k][c];
    const std::int16_t lows[2] = {low0[c], low1[c]};
    // Each part is rounded before the addition, so two parts of 0.5 give 1 + 1 = 2, where one
    // joint rounding would give 1. Merging the products would change the stored format's results.
    even[c] = Add16(inner_prod(column, gt_even.data(), 10), inner_prod(lows, ht_even.data(), 2));
    odd[c] = Add16(inner_prod(column, gt_odd.data(), 10), inner_prod(lows, ht_odd.data(), 2));
  }
}

inline void PixelsToCoefficients(const std::uint8_t* pixels, std::size_t count,
                                 std::int16_t* out) {
  // Centres the pixels around zero: 0 becomes -128 and 255 becomes 127.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(pixels[i] - 128);
}

inline std::uint8_t PixelOf(std::int16_t coefficient) {
  // The sum is an int, so 32767 + 128 does not wrap before the clamp: -129 gives 0, 127 gives 255
  // and 200 also gives 255.
  const int value = coefficient + 128;
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One output sample of SynthesizeRow: 2i + parity, from the highpass
// extension at e + i and the lowpass pair at `lows`.
inline std::int16_t SynthesizedSample(const std::int16_t* e, const std::int16_t* lows, bool odd) {
  return Add16(inner_prod(e, odd ? gt_odd.data() : gt_even.data(), 10),
               inner_prod(lows, odd ? ht_odd.data() : ht_even.data(), 2));
}

// SynthesizeRow's samples, each passed through `put`.
template <typename Put>
inline void SynthesizeRowWith(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                              bool odd, Put put) {
  // Hands over the samples in rising order of their index, each once; a pair shares its highpass
  // window and its two lowpass samples.
  for (std::size_t i = 0; i < halfLen; ++i) {
    put(2 * i, SynthesizedSample(e + i, low + i, false));
    put(2 * i + 1, SynthesizedSample(e + i, low + i, true));
  }
  if (odd) {
    // The last lowpass sample is its own mirror image across the end.
    const std::int16_t last[2] = {low[halfLen], low[halfLen]};
    // The extra sample has the even index 2 * halfLen, so it takes the even taps although the row
    // is odd.
    put(2 * halfLen, SynthesizedSample(e + halfLen, last, false));
  }
}

inline void SynthesizeRow(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                          bool odd, std::int16_t* out) {
  // Stores the 16-bit values unchanged; the pixel version shares the loop and differs only in what
  // it does with each finished sample.
  SynthesizeRowWith(low, e, halfLen, odd, [&](std::size_t j, std::int16_t v) { out[j] = v; });
}

inline void SynthesizeRowToPixels(const std::int16_t* low, const std::int16_t* e,
                                  std::size_t halfLen, bool odd, std::uint8_t* out) {
  // Clamping happens after both parts are added, never on the parts, so a large highpass part can
  // still be cancelled by the lowpass one.
  SynthesizeRowWith(low, e, halfLen, odd,
                    [&](std::size_t j, std::int16_t v) { out[j] = PixelOf(v); });
}

// The sums AnalyzeColumns adds for a row it writes.
inline RowSums SumRow(const std::int16_t* row, std::size_t count) {
  RowSums result;
  // Uses the same AddSample as AnalyzeColumns, so summing a finished row gives the totals that
  // would have been gathered while writing it.
  for (std::size_t c = 0; c < count; ++c) AddSample(result, row[c]);
  return result;
}

inline std::int32_t LargestMagnitude(const std::int16_t* row, std::size_t count) {
  std::int32_t largest = 0;
  for (std::size_t c = 0; c < count; ++c) {
    // Widened before negation, since the magnitude of -32768 is 32768 and does not fit in 16 bits.
    const std::int32_t v = row[c];
    largest = std::max(largest, v < 0 ? -v : v);
  }
  return largest;
}

}  // namespace corvane::plain_kernels
