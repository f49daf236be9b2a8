// The kernels of filter_simd.h for builds without a vector library: every
// call is the plain version.
#include "wavelet/filter_plain.h"

namespace corvane {

void AnalyzeRow(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                std::int16_t* low, std::int16_t* high) {
  // The qualification matters: an unqualified AnalyzeRow would find this function itself and
  // recurse without end. The same holds for the other kernels here that share their name with the
  // plain one.
  plain_kernels::AnalyzeRow(e, lowLen, highLen, low, high);
}

// `low` must hold halfLen + 1 samples for either parity, as the last pair reads low[halfLen]; an
// odd row writes one sample more, 2 * halfLen + 1.
void SynthesizeRow(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen, bool odd,
                   std::int16_t* out) {
  plain_kernels::SynthesizeRow(low, e, halfLen, odd, out);
}

// `high` and both sums may be null; the plain version then leaves out that work.
void AnalyzeColumns(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                    std::int16_t* high, RowSums* lowSums, RowSums* highSums) {
  plain_kernels::AnalyzeColumns(rows, width, low, high, lowSums, highSums);
}

void SynthesizeColumns(const std::int16_t* const* e, const std::int16_t* low0,
                       const std::int16_t* low1, std::size_t width, std::int16_t* even,
                       std::int16_t* odd) {
  plain_kernels::SynthesizeColumns(e, low0, low1, width, even, odd);
}

void SynthesizeRowToPixels(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen,
                           bool odd, std::uint8_t* out) {
  plain_kernels::SynthesizeRowToPixels(low, e, halfLen, odd, out);
}

// Totals start from a fresh RowSums, so calls do not accumulate.
RowSums SumSamples(const std::int16_t* samples, std::size_t count) {
  return plain_kernels::SumRow(samples, count);
}

// Gives 0 for an empty row.
std::int32_t LargestMagnitude(const std::int16_t* row, std::size_t count) {
  return plain_kernels::LargestMagnitude(row, count);
}

void PixelsToCoefficients(const std::uint8_t* pixels, std::size_t count, std::int16_t* out) {
  plain_kernels::PixelsToCoefficients(pixels, count, out);
}

std::string SimdTargetName() { return "none"; }

}  // namespace corvane
