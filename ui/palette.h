// The logical palette an image window draws through, made from its image's
// info block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imagefile/dib.h"
#include "imagefile/dib_view.h"

namespace corvane::ui {

struct PaletteEntry {
  std::uint8_t peRed = 0;
  std::uint8_t peGreen = 0;
  std::uint8_t peBlue = 0;
  std::uint8_t peFlags = 0;  // always 0

  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

using LogicalPalette = std::vector<PaletteEntry>;

// The palette of the image `view` describes, or none.
//
// An image with a colour table (DibNumColors not 0) gets one entry per table
// entry, in order. An image of 16, 24 or 32 bits per pixel without one gets
// 256 generated entries: red steps by 42 modulo 256, green by 36 each time red
// comes round to 0 and blue by 42 each time green does, so entry i is
// (42 i mod 256, 0, 0) below 128 and (42 i mod 256, 36, 0) from 128 on.
// Headers shorter than 40 bytes get none.
std::optional<LogicalPalette> CreateBIPalette(const DibView& view);

// The palette of `record`'s info block; none when the block is missing or
// does not hold what its header says.
std::optional<LogicalPalette> CreateDibPalette(const BMPIMGINFO& record);

}  // namespace corvane::ui
