// An image record's info block taken apart, every part checked to lie inside
// the block, for the code that reads pixels from it or writes it out.
#pragma once

#include <cstdint>
#include <optional>

#include "imagefile/bit_fields.h"
#include "imagefile/dib.h"

namespace corvane {

struct DibView {
  const std::uint8_t* header = nullptr;
  std::uint32_t headerSize = 0;  // 40, 52, 56, 108 or 124
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  ChannelLayout channels{};             // 16 and 32 bits per pixel
  const std::uint8_t* palette = nullptr;  // 4-byte entries: blue, green, red, 0
  std::uint32_t paletteEntries = 0;       // 8 bits per pixel and less
  const std::uint8_t* pixels = nullptr;   // bottom row first
  std::uint32_t rowBytes = 0;             // padded to a multiple of 4
  std::uint32_t pixelOffset = 0;          // the record's offBits
  std::uint32_t imageBytes = 0;           // rowBytes x height
};

// The view of `record`, or none when its block is missing or does not hold
// what its header and fields say: a depth, compression or header form this
// program does not keep, dimensions other than the record's, or parts that
// would reach past the block.
std::optional<DibView> ViewDib(const BMPIMGINFO& record);

}  // namespace corvane
