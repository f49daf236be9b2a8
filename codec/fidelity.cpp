/*
 * Sums pixel errors row by row into a GrayDifference and derives the decibel figure only when
 * asked, so rows can be added in any order.
 */
#include "codec/fidelity.h"

#include <cmath>
#include <limits>

namespace corvane {

void GrayDifference::addRow(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  std::uint64_t rowSum = 0;
  int largest = maxAbsDiff;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = std::abs(int{a[i]} - int{b[i]});
    rowSum += static_cast<std::uint64_t>(d * d);
    if (d > largest) largest = d;
  }
  squaredError += rowSum;
  samples += count;
  maxAbsDiff = static_cast<std::uint8_t>(largest);
}

double GrayDifference::psnrDb() const {
  // This test must come first: an empty difference also has zero error and would otherwise count
  // as identical.
  if (samples == 0) return std::numeric_limits<double>::quiet_NaN();
  if (squaredError == 0) return std::numeric_limits<double>::infinity();
  const double meanSquared = static_cast<double>(squaredError) / static_cast<double>(samples);
  // A mean squared error of 1 gives 10 log10(65025), about 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 / meanSquared);
}

std::optional<GrayDifference> CompareGrayImages(const GrayImageView& a, const GrayImageView& b) {
  if (a.width != b.width || a.height != b.height) return std::nullopt;
  GrayDifference difference;
  // Stepping by each image's own stride leaves out whatever follows the width pixels of a row.
  for (std::size_t row = 0; row < a.height; ++row)
    difference.addRow(a.pixels + row * a.stride, b.pixels + row * b.stride, a.width);
  return difference;
}

}  // namespace corvane
