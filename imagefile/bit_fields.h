// Colour channels of 16 and 32-bit pixels, each given by a mask of
// contiguous bits, and the 8-bit gray level a pixel's colour stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace corvane {

// One channel: `bits` contiguous bits starting at bit `shift`.
struct ColourChannel {
  std::uint32_t shift = 0;
  std::uint32_t bits = 0;
};

// The channel a mask describes; none for a zero mask or one with a gap.
std::optional<ColourChannel> ChannelOfMask(std::uint32_t mask);

// Red, green and blue channels of one pixel layout.
struct ChannelLayout {
  std::array<ColourChannel, 3> rgb{};
};

// The layout of three masks (red, green, blue): every mask contiguous and
// non-zero, inside a pixel of `bitCount` bits, no two sharing a bit.
std::optional<ChannelLayout> LayoutOfMasks(std::uint32_t red, std::uint32_t green,
                                           std::uint32_t blue, std::uint32_t bitCount);

// The masks uncompressed 16 and 32-bit pixels use: 5-5-5 and 8-8-8.
ChannelLayout DefaultChannelLayout(std::uint32_t bitCount);

// A channel value of `bits` bits scaled to 0..255, v * 255 / (2^bits - 1)
// rounded half up.
std::uint8_t ScaleChannel(std::uint32_t value, std::uint32_t bits);

// Luma of an 8-bit colour in integers: (299 R + 587 G + 114 B + 500) / 1000.
inline std::uint8_t Luma(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// The gray level of a packed pixel under `layout`; bits outside the three
// channels (alpha) are ignored.
std::uint8_t GrayOfPixel(std::uint32_t pixel, const ChannelLayout& layout);

}  // namespace corvane
