/*
 * Converts between rows of bytes that may be padded to a stride and a packed array of 16-bit
 * coefficients without gaps.
 */
#include "codec/level_shift.h"

#include <algorithm>

#include "codec/format.h"

namespace corvane {

void LevelShiftIn(const GrayImageView& image, std::int16_t* coefficients) {
  for (std::size_t row = 0; row < image.height; ++row) {
    const std::uint8_t* pixel = image.pixels + row * image.stride;
    for (std::size_t column = 0; column < image.width; ++column)
      *coefficients++ = static_cast<std::int16_t>(pixel[column] - kLevelShift);
  }
}

void LevelShiftOut(const std::int16_t* coefficients, std::uint16_t width, std::uint16_t height,
                   std::uint8_t* pixels, std::size_t stride) {
  for (std::size_t row = 0; row < height; ++row) {
    std::uint8_t* pixel = pixels + row * stride;
    for (std::size_t column = 0; column < width; ++column) {
      // The sum is formed in int, so it can't wrap before the clamp: 300 becomes 428 and then 255,
      // -200 becomes -72 and then 0.
      const int value = *coefficients++ + kLevelShift;
      pixel[column] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
}

}  // namespace corvane
