/*
 * Turns colour masks into shift-and-width pairs and uses them to reduce a packed pixel to one
 * 8-bit gray level. A layout is made first, from checked masks or the fixed defaults, and then
 * applied pixel by pixel: each field is cut out, scaled to 0..255 and weighted by Luma.
 */
#include "imagefile/bit_fields.h"

#include <bit>

namespace corvane {

std::optional<ColourChannel> ChannelOfMask(std::uint32_t mask) {
  if (mask == 0) return std::nullopt;
  const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
  // A mask of all 32 bits cannot have a gap, and shifting 1 by 32 would be undefined, so the test
  // below passes over it. Mask 0x0500 gives shift 8 and 2 bits, but 5 is not 3, so it is refused.
  const std::uint32_t bits = static_cast<std::uint32_t>(std::popcount(mask));
  // Contiguous exactly when the bits above the lowest one are all ones.
  if (bits != 32 && (mask >> shift) != (std::uint32_t{1} << bits) - 1) return std::nullopt;
  return ColourChannel{shift, bits};
}

std::optional<ChannelLayout> LayoutOfMasks(std::uint32_t red, std::uint32_t green,
                                           std::uint32_t blue, std::uint32_t bitCount) {
  // Taken in 64 bits so that a bitCount of 32 gives 0xFFFFFFFF.
  const std::uint64_t pixelBits = (std::uint64_t{1} << bitCount) - 1;
  if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) return std::nullopt;
  ChannelLayout layout;
  const std::array<std::uint32_t, 3> masks{red, green, blue};
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const auto channel = ChannelOfMask(masks[i]);
    if (!channel || masks[i] > pixelBits) return std::nullopt;
    layout.rgb[i] = *channel;
  }
  return layout;
}

ChannelLayout DefaultChannelLayout(std::uint32_t bitCount) {
  if (bitCount == 16) return ChannelLayout{{{{10, 5}, {5, 5}, {0, 5}}}};
  return ChannelLayout{{{{16, 8}, {8, 8}, {0, 8}}}};
}

std::uint8_t ScaleChannel(std::uint32_t value, std::uint32_t bits) {
  // With 0 bits top would be 0 and the division fail; ChannelOfMask yields at least 1. For 5 bits,
  // 16 becomes (8160 + 31) / 62 = 132.
  const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
  // Half up: (2 v 255 + top) / (2 top) is v 255 / top + 1/2, truncated.
  return static_cast<std::uint8_t>((2 * std::uint64_t{value} * 255 + top) / (2 * top));
}

std::uint8_t GrayOfPixel(std::uint32_t pixel, const ChannelLayout& layout) {
  std::array<std::uint32_t, 3> level{};
  for (std::size_t i = 0; i < level.size(); ++i) {
    const ColourChannel& c = layout.rgb[i];
    const std::uint64_t field = (std::uint64_t{pixel} >> c.shift) & ((std::uint64_t{1} << c.bits) - 1);
    level[i] = ScaleChannel(static_cast<std::uint32_t>(field), c.bits);
  }
  return Luma(level[0], level[1], level[2]);
}

}  // namespace corvane
