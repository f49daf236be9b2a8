// Helpers shared by the image-file tests: loading generated files through
// the test platform, and the gray levels a picture should give.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "imagefile/dib.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/test_platform.h"

namespace corvane::testing {

inline DibReadResult LoadBytes(TestPlatform& platform, const Bytes& file, BMPIMGINFO& record,
                               DibLoadState& state, const std::string& path = "in.bmp") {
  platform.putFile(path, file);
  return ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state);
}

inline DibReadResult LoadBytes(TestPlatform& platform, const Bytes& file, BMPIMGINFO& record) {
  DibLoadState state;
  return LoadBytes(platform, file, record, state);
}

inline std::uint8_t ReferenceLuma(double r, double g, double b) {
  return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A channel of `mask` scaled to 8 bits; no value lands exactly halfway, so
// rounding to nearest is the rule's half up.
inline double ReferenceChannel(std::uint32_t pixel, std::uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const double top = std::ldexp(1.0, std::popcount(mask)) - 1;
  return std::round(static_cast<double>((pixel & mask) >> shift) * 255.0 / top);
}

// The gray level the picture value `value` of `plan` stands for.
inline std::uint8_t ReferenceGray(const BmpPlan& plan, std::uint32_t value) {
  if (plan.bitCount <= 8) {
    if (value >= plan.palette.size()) return 0;
    const Rgb& c = plan.palette[value];
    return ReferenceLuma(c.r, c.g, c.b);
  }
  std::array<std::uint32_t, 3> masks = plan.masks;
  if (plan.compression == 0 && plan.bitCount == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (plan.compression == 0 && plan.bitCount != 16) masks = {0xFF0000, 0x00FF00, 0x0000FF};
  return ReferenceLuma(ReferenceChannel(value, masks[0]), ReferenceChannel(value, masks[1]),
                       ReferenceChannel(value, masks[2]));
}

// Width x rows levels, bottom row first, as GrayLevels gives them.
inline Bytes ReferenceGrayLevels(const BmpPlan& plan) {
  const auto width = static_cast<std::size_t>(plan.width);
  const auto rows = static_cast<std::size_t>(plan.rows);
  Bytes levels(width * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t x = 0; x < width; ++x)
      levels[r * width + x] = ReferenceGray(plan, plan.pixels[(rows - 1 - r) * width + x]);
  return levels;
}

// A picture that spreads over the palette's entries or the pixel's values.
inline std::vector<std::uint32_t> TestPicture(const BmpPlan& plan) {
  const auto width = static_cast<std::uint32_t>(plan.width);
  const auto rows = static_cast<std::uint32_t>(plan.rows);
  const std::uint64_t values = plan.bitCount <= 8 ? plan.palette.size()
                                                  : (std::uint64_t{1} << plan.bitCount);
  std::vector<std::uint32_t> pixels(std::size_t{width} * rows);
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t mixed = (x * 2654435761u) ^ (y * 40503u) ^ (x * y * 97u);
      pixels[std::size_t{y} * width + x] = static_cast<std::uint32_t>(mixed % values);
    }
  return pixels;
}

inline std::uint32_t U32At(const BMPIMGINFO& record, std::size_t offset) {
  const auto* p = record.hInfo.as<const std::uint8_t>() + offset;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline Bytes BlockBytes(const BMPIMGINFO& record, std::size_t offset, std::size_t count) {
  const auto* p = record.hInfo.as<const std::uint8_t>() + offset;
  return Bytes(p, p + count);
}

}  // namespace corvane::testing
