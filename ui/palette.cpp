/*
 * Makes a logical palette from an image's info block, either by copying its colour table or, for
 * deep pixels without one, by generating entries. CreateDibPalette first has ViewDib turn the
 * record into a view, then leaves the choice to CreateBIPalette.
 */
#include "ui/palette.h"

namespace corvane::ui {
namespace {

constexpr std::uint32_t kMinHeaderSize = 40;
constexpr std::size_t kGeneratedEntries = 256;

// Table entries are blue, green, red, reserved.
LogicalPalette PaletteOfTable(const std::uint8_t* table, std::uint32_t entries) {
  LogicalPalette palette(entries);
  for (std::uint32_t i = 0; i < entries; ++i, table += 4)
    palette[i] = {table[2], table[1], table[0], 0};
  return palette;
}

// Red is back at 0 after 128 entries, as 42 * 128 = 21 * 256. Green therefore steps once within
// the table, to 36 at entry 128, and blue stays 0 throughout.
LogicalPalette GeneratedPalette() {
  LogicalPalette palette(kGeneratedEntries);
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  for (PaletteEntry& entry : palette) {
    entry = {red, green, blue, 0};
    red = static_cast<std::uint8_t>(red + 42u);
    if (red != 0) continue;
    green = static_cast<std::uint8_t>(green + 36u);
    if (green == 0) blue = static_cast<std::uint8_t>(blue + 42u);
  }
  return palette;
}

bool IsTrueColour(std::uint16_t bitCount) {
  return bitCount == 16 || bitCount == 24 || bitCount == 32;
}

}  // namespace

std::optional<LogicalPalette> CreateBIPalette(const DibView& view) {
  // Tested first because the calls below read fields through the header pointer.
  if (view.header == nullptr || view.headerSize < kMinHeaderSize) return std::nullopt;
  const std::uint32_t entries = DibNumColors(view.header);
  // Each entry takes 4 bytes, so a table of 256 starts 1024 bytes before the pixels.
  if (entries != 0) {
    // The table is the last part before the pixels, after any masks.
    const std::uint8_t* table = view.header + DibPixelOffset(view.header) - 4u * entries;
    return PaletteOfTable(table, entries);
  }
  if (IsTrueColour(view.bitCount)) return GeneratedPalette();
  return std::nullopt;
}

std::optional<LogicalPalette> CreateDibPalette(const BMPIMGINFO& record) {
  const std::optional<DibView> view = ViewDib(record);
  if (!view) return std::nullopt;
  return CreateBIPalette(*view);
}

}  // namespace corvane::ui
