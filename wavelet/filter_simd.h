// Vector versions of the filter bank, exact to the bit: every output sample is
// the one filter.h's inner_prod gives, with its 32-bit wrapping sum, its
// rounding half up and its 16-bit wrap.
//
// The 16 x 16-bit products are formed by pairwise multiply-add instructions,
// which sum two neighbouring products into one 32-bit lane. Taps beyond the
// 16-bit range are split exactly: 61743 x = 65536 x - 3793 x and 34755 x =
// 65536 x - 30781 x, where 65536 x modulo 2^32 is x shifted into the upper
// half of a lane; the sum is taken modulo 2^32 as in the plain code, so
// splitting cannot change it.
//
// Row kernels filter one extended line, as expand_array lays it out. Column
// kernels filter many columns at once: they take the rows of the extended
// column as pointers (mirrored or negated rows are the caller's pointers to
// the right rows) and write a whole output row.
//
// Every kernel may read up to kSimdPadding samples past the last sample it
// uses, so buffers handed to them carry that much slack. The row kernels
// may also write as far past the last sample they must write; the column
// kernels and those that write pixels write exactly their outputs, so that
// rows side by side in a block can be written in any order, by any thread.
//
// The instruction set is picked at run time for the machine (simd_target.h);
// CORVANE_SIMD=scalar forces the portable fallback, so that path is tested
// too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wavelet/simd_target.h"

namespace corvane {

inline constexpr std::size_t kSimdPadding = 64;

// Analysis of a sequence of n samples from its symmetric extension `e` (n + 20
// samples, e[j] = x[j - 10] inside): lowLen lowpass samples to `low` and
// highLen highpass samples to `high`.
void AnalyzeRow(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                std::int16_t* low, std::int16_t* high);

// Synthesis of 2 x halfLen + (odd ? 1 : 0) samples into `out` from the lowpass
// band `low` (halfLen + 1 samples) and the antisymmetric extension `e` of the
// highpass band.
void SynthesizeRow(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen, bool odd,
                   std::int16_t* out);

// Sums of samples, for the quantizer's statistics: their exact sum and sum
// of squares, and their range.
struct RowSums {
  std::int64_t sum = 0;
  std::uint64_t squares = 0;
  std::int16_t min = INT16_MAX;
  std::int16_t max = INT16_MIN;
};

inline void AddSums(RowSums& into, const RowSums& more) {
  into.sum += more.sum;
  into.squares += more.squares;
  into.min = more.min < into.min ? more.min : into.min;
  into.max = more.max > into.max ? more.max : into.max;
}

// Column analysis of `width` columns. rows[k] is row 2i - 10 + k of the
// symmetrically extended column, k = 0..19; `low` receives lowpass row i and
// `high` (unless null) highpass row i. The sums of the lowpass row are added
// to `lowSums` and those of the highpass row to `highSums`, each unless null.
void AnalyzeColumns(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                    std::int16_t* high, RowSums* lowSums = nullptr, RowSums* highSums = nullptr);

// Column synthesis of `width` columns. e[k] is row i + k of the antisymmetric
// extension of the highpass band (k = 0..9), or e is null for a band of
// zeros; low0 and low1 are lowpass rows i and i + 1. Rebuilt rows 2i and
// 2i + 1 go to `even` and `odd`.
void SynthesizeColumns(const std::int16_t* const* e, const std::int16_t* low0,
                       const std::int16_t* low1, std::size_t width, std::int16_t* even,
                       std::int16_t* odd);

// SynthesizeRow's samples plus 128, clamped to 0..255: the last synthesis of
// an image straight into its pixels.
void SynthesizeRowToPixels(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                           bool odd, std::uint8_t* out);

// The sums of `count` samples, at most 65535.
RowSums SumSamples(const std::int16_t* samples, std::size_t count);

// Pixels to coefficients, c = p - 128. Neither reads nor writes past `count`.
void PixelsToCoefficients(const std::uint8_t* pixels, std::size_t count, std::int16_t* out);

// The largest |row[c]| of `count` samples (32768 for -32768); 0 for none.
std::int32_t LargestMagnitude(const std::int16_t* row, std::size_t count);

// Name of the instruction set the kernels run with, for reports: as
// simd_target.h names it, the build's one target where only one is
// compiled, "none" without vector kernels.
std::string SimdTargetName();

}  // namespace corvane
