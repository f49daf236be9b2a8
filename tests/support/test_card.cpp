/*
 * Makes seeded ridge pictures, wraps pixel buffers as codec views and scores decoded pixels
 * against their original.
 */
#include "tests/support/test_card.h"

#include <algorithm>
#include <random>

#include "codec/fidelity.h"

namespace corvane::testing {

Bytes TestCard(std::uint16_t width, std::uint16_t height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  Bytes pixels(std::size_t{width} * height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      // Brightness climbs in 32 steps of 6, from 0 to 186, then drops back; the x * y term bends
      // the ridges. Offset and noise bring the sum to 0..226.
      const int ridge = static_cast<int>(((x * 3 + y * 5 + (x * y) / 97) / 4) % 32) * 6;
      pixels[y * width + x] =
          static_cast<std::uint8_t>(std::clamp(ridge + noise(random) + 20, 0, 255));
    }
  return pixels;
}

GrayImageView ViewOf(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
  return {pixels.data(), width, width, height};
}

GrayImageView ViewOf(const GrayImage& image) {
  return ViewOf(image.pixels, image.width, image.height);
}

double Psnr(const Bytes& original, const Bytes& decoded) {
  GrayDifference difference;
  // Only the common length is compared, so a truncated result is not penalised for its missing
  // tail.
  difference.addRow(original.data(), decoded.data(), std::min(original.size(), decoded.size()));
  return difference.psnrDb();
}

}  // namespace corvane::testing
