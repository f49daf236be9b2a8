// Peak signal-to-noise ratio between two 8-bit gray images, the usual figure
// for how far a decompressed image is from its original.
#pragma once

#include <cstdint>
#include <span>

namespace corvane {

// 10 log10(255^2 / mean squared difference), in decibels, over images of the
// same number of pixels; +infinity when they are equal. Both must hold at
// least one pixel and be the same length (the caller checks shapes).
double Psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace corvane
