// The kernels of filter_simd.h for builds without a vector library: every
// call is the plain version.
#include "wavelet/filter_plain.h"

namespace corvane {

void AnalyzeRow(const std::int16_t* e, std::size_t lowLen, std::size_t highLen,
                std::int16_t* low, std::int16_t* high) {
  plain_kernels::AnalyzeRow(e, lowLen, highLen, low, high);
}

void SynthesizeRow(const std::int16_t* low, const std::int16_t* e, std::size_t halfLen, bool odd,
                   std::int16_t* out) {
  plain_kernels::SynthesizeRow(low, e, halfLen, odd, out);
}

void AnalyzeColumns(const std::int16_t* const* rows, std::size_t width, std::int16_t* low,
                    std::int16_t* high) {
  plain_kernels::AnalyzeColumns(rows, width, low, high);
}

void SynthesizeColumns(const std::int16_t* const* e, const std::int16_t* low0,
                       const std::int16_t* low1, std::size_t width, std::int16_t* even,
                       std::int16_t* odd) {
  plain_kernels::SynthesizeColumns(e, low0, low1, width, even, odd);
}

RowSums SumRow(const std::int16_t* row, std::size_t count) {
  return plain_kernels::SumRow(row, count);
}

std::int32_t LargestMagnitude(const std::int16_t* row, std::size_t count) {
  return plain_kernels::Measure(row, count, nullptr);
}

std::int32_t CopyMeasured(const std::int16_t* row, std::size_t count, std::int16_t* copy) {
  return plain_kernels::Measure(row, count, copy);
}

void PixelsToCoefficients(const std::uint8_t* pixels, std::size_t count, std::int16_t* out) {
  plain_kernels::PixelsToCoefficients(pixels, count, out);
}

void CoefficientsToPixels(const std::int16_t* coefficients, std::size_t count, std::uint8_t* out) {
  plain_kernels::CoefficientsToPixels(coefficients, count, out);
}

std::string SimdTargetName() { return "none"; }

}  // namespace corvane
