// How far one 8-bit gray image lies from another: the peak signal-to-noise
// ratio (peak 255) and the largest absolute difference of two pixels. Tools
// use it to judge what a compression factor costs on real prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/codec.h"

namespace corvane {

struct GrayDifference {
  std::uint64_t samples = 0;
  std::uint64_t squaredError = 0;  // sum of squared pixel differences
  std::uint8_t maxAbsDiff = 0;

  // Adds `count` pixel pairs.
  void addRow(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

  // 10 log10(255^2 samples / squaredError) in decibels: infinity when the
  // images are identical, NaN when nothing was compared.
  double psnrDb() const;
};

// The difference of two images of the same size, or none when their sizes
// differ. Any size is compared, however small.
std::optional<GrayDifference> CompareGrayImages(const GrayImageView& a, const GrayImageView& b);

}  // namespace corvane
