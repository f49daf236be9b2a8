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
    const std::uint32_t shift = 8 - bitCount * (x % perByte + 1);
    out[x] = gray[(std::uint32_t{row[x / perByte]} >> shift) & mask];
  }
}

void DeepRow(const std::uint8_t* row, std::uint32_t width, const DibView& view,
             std::uint8_t* out) {
  switch (view.bitCount) {
    case 16:
      for (std::uint32_t x = 0; x < width; ++x) out[x] = GrayOfPixel(GetU16(row + 2 * x), view.channels);
      break;
    case 24:
      for (std::uint32_t x = 0; x < width; ++x, row += 3) out[x] = Luma(row[2], row[1], row[0]);
      break;
    default:
      for (std::uint32_t x = 0; x < width; ++x) out[x] = GrayOfPixel(GetU32(row + 4 * x), view.channels);
      break;
  }
}

bool IsGrayRamp(const DibView& view) {
  if (view.paletteEntries != 256) return false;
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint8_t* entry = view.palette + 4 * i;
    if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
  }
  return true;
}

}  // namespace

GrayLevelReader::GrayLevelReader(const BMPIMGINFO& record) : view_(ViewDib(record)) {
  if (!view_ || view_->bitCount > 8) return;
  // Indices past a short palette keep level 0.
  for (std::uint32_t i = 0; i < view_->paletteEntries; ++i) {
    const std::uint8_t* entry = view_->palette + 4 * i;
    paletteGray_[i] = Luma(entry[2], entry[1], entry[0]);
  }
}

void GrayLevelReader::readRow(std::uint32_t row, std::uint8_t* out) const {
  const DibView& view = *view_;
  const std::uint8_t* stored = view.pixels + std::size_t{row} * view.rowBytes;
  if (view.bitCount <= 8) {
    IndexedRow(stored, view.width, view.bitCount, paletteGray_, out);
  } else {
    DeepRow(stored, view.width, view, out);
  }
}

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

std::optional<GrayPlane> GrayLevelsInPlace(const BMPIMGINFO& record) {
  const auto view = ViewDib(record);
  if (!view || view->bitCount != 8 || !IsGrayRamp(*view)) return std::nullopt;
  return GrayPlane{view->pixels, view->rowBytes, view->width, view->height};
}

}  // namespace corvane
