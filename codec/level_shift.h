// Between pixels and coefficients: coefficient = pixel - 128 on the way in,
// pixel = coefficient + 128 clamped to 0..255 on the way out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec.h"

namespace corvane {

// Writes image.width x image.height coefficients, row after row.
void LevelShiftIn(const GrayImageView& image, std::int16_t* coefficients);

// Reads width x height coefficients and writes row r at pixels + r * stride.
void LevelShiftOut(const std::int16_t* coefficients, std::uint16_t width, std::uint16_t height,
                   std::uint8_t* pixels, std::size_t stride);

}  // namespace corvane
