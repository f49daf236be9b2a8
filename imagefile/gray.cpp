/*
 * Turns stored pixel rows of each depth ViewDib accepts into one gray byte per pixel. Palette
 * colours are reduced to a table once, so indexed rows need only lookups, while deeper pixels are
 * computed one by one. An 8-bit image whose palette is the plain gray ramp skips both: its bytes
 * are copied or handed out in place. Rows keep their stored order, bottom row first.
 */
#include "imagefile/gray.h"

#include <cstring>

#include "imagefile/bmp_layout.h"

namespace corvane {
namespace {

using bmp::GetU16;
using bmp::GetU32;

// Pixels of fewer than 8 bits sit most significant first in their byte.
void IndexedRow(const std::uint8_t* row, std::uint32_t width, std::uint16_t bitCount,
                const std::array<std::uint8_t, 256>& gray, std::uint8_t* out) {
  if (bitCount == 8) {
    for (std::uint32_t x = 0; x < width; ++x) out[x] = gray[row[x]];
    return;
  }
  const std::uint32_t perByte = 8u / bitCount;
  const std::uint32_t mask = (1u << bitCount) - 1;
  for (std::uint32_t x = 0; x < width; ++x) {
    // At 4 bits, x = 2 gives shift 4 and x = 3 gives shift 0: the high and low halves of byte 1.
    const std::uint32_t shift = 8 - bitCount * (x % perByte + 1);
    out[x] = gray[(std::uint32_t{row[x / perByte]} >> shift) & mask];
  }
}

void DeepRow(const std::uint8_t* row, std::uint32_t width, std::uint16_t bitCount,
             const ChannelLayout& channels, std::uint8_t* out) {
  switch (bitCount) {
    case 16:
      for (std::uint32_t x = 0; x < width; ++x) out[x] = GrayOfPixel(GetU16(row + 2 * x), channels);
      break;
    case 24:
      for (std::uint32_t x = 0; x < width; ++x, row += 3) out[x] = Luma(row[2], row[1], row[0]);
      break;
    default:
      for (std::uint32_t x = 0; x < width; ++x) out[x] = GrayOfPixel(GetU32(row + 4 * x), channels);
      break;
  }
}

bool IsGrayRamp(const std::uint8_t* palette, std::uint32_t entries) {
  // Tested first because the loop reads 256 whole entries, 1024 bytes, from the palette.
  if (entries != 256) return false;
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint8_t* entry = palette + 4 * i;
    if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
  }
  return true;
}

}  // namespace

GrayRowConverter::GrayRowConverter(std::uint16_t width, std::uint16_t bitCount,
                                   const ChannelLayout& channels, const std::uint8_t* palette,
                                   std::uint32_t paletteEntries)
    : width_(width), bitCount_(bitCount), channels_(channels) {
  // Returns before the palette is touched, as a DibView leaves it null for these depths.
  if (bitCount > 8) return;
  storedAsGray_ = bitCount == 8 && IsGrayRamp(palette, paletteEntries);
  // Indices past a short palette keep level 0.
  for (std::uint32_t i = 0; i < paletteEntries; ++i) {
    const std::uint8_t* entry = palette + 4 * i;
    paletteGray_[i] = Luma(entry[2], entry[1], entry[0]);
  }
}

void GrayRowConverter::convert(const std::uint8_t* stored, std::uint8_t* out) const {
  if (storedAsGray_) {
    // Copies width_ bytes rather than the padded row, so `out` needs room for the pixels alone.
    std::memcpy(out, stored, width_);
  } else if (bitCount_ <= 8) {
    IndexedRow(stored, width_, bitCount_, paletteGray_, out);
  } else {
    DeepRow(stored, width_, bitCount_, channels_, out);
  }
}

GrayLevelReader::GrayLevelReader(const BMPIMGINFO& record) : view_(ViewDib(record)) {
  if (view_)
    converter_ = GrayRowConverter(view_->width, view_->bitCount, view_->channels, view_->palette,
                                  view_->paletteEntries);
}

// Uses view_ unchecked, so the reader must have tested true first and `row` must be below the
// height.
void GrayLevelReader::readRow(std::uint32_t row, std::uint8_t* out) const {
  converter_.convert(view_->pixels + std::size_t{row} * view_->rowBytes, out);
}

// `out` takes width x height bytes without row padding: at width 5 the stored rows start 8 bytes
// apart, the written ones 5. When the record gives no view, `out` is left untouched.
bool GrayLevels(const BMPIMGINFO& record, std::uint8_t* out) {
  if (const auto plane = GrayLevelsInPlace(record)) {
    for (std::uint32_t r = 0; r < plane->height; ++r)
      std::memcpy(out + std::size_t{r} * plane->width, plane->pixels + r * plane->stride,
                  plane->width);
    return true;
  }
  const GrayLevelReader reader(record);
  if (!reader) return false;
  for (std::uint32_t r = 0; r < reader.height(); ++r)
    reader.readRow(r, out + std::size_t{r} * reader.width());
  return true;
}

bool PixelsAreGrayLevels(const BMPIMGINFO& record) {
  return GrayLevelsInPlace(record).has_value();
}

// The plane borrows the record's pixels, padding included, so its stride can exceed its width and
// it is good only as long as the block.
std::optional<GrayPlane> GrayLevelsInPlace(const BMPIMGINFO& record) {
  const auto view = ViewDib(record);
  if (!view || view->bitCount != 8 || !IsGrayRamp(view->palette, view->paletteEntries))
    return std::nullopt;
  return GrayPlane{view->pixels, view->rowBytes, view->width, view->height};
}

}  // namespace corvane
