// The 8-bit gray levels the codec codes, from an image of any depth this
// program reads: each pixel's colour, through the palette or from its own
// red, green and blue, becomes (299 R + 587 G + 114 B + 500) / 1000. Channels
// of bit-field pixels are first scaled to 8 bits; alpha is ignored; a palette
// index past the end of a short palette stands for black.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "imagefile/dib.h"
#include "imagefile/dib_view.h"

namespace corvane {

// How one image's stored rows become gray levels, row by row, wherever the
// rows are: in an image record or just read from a file.
class GrayRowConverter {
 public:
  GrayRowConverter() = default;
  // `palette` holds `paletteEntries` 4-byte entries (blue, green, red, 0);
  // it is read here and not kept. Depths above 8 bits have none.
  GrayRowConverter(std::uint16_t width, std::uint16_t bitCount, const ChannelLayout& channels,
                   const std::uint8_t* palette, std::uint32_t paletteEntries);

  // True when a stored row is its own gray levels: 8 bits through the
  // 256-entry gray ramp (entry i = i, i, i).
  bool storedAsGray() const { return storedAsGray_; }
  // Writes the `width` gray levels of one stored row.
  void convert(const std::uint8_t* stored, std::uint8_t* out) const;

 private:
  std::uint16_t width_ = 0;
  std::uint16_t bitCount_ = 0;
  ChannelLayout channels_{};
  std::array<std::uint8_t, 256> paletteGray_{};  // level of each index
  bool storedAsGray_ = false;
};

// Gray rows one at a time, for callers that take them straight into their
// own buffers. The record must outlive the reader and stay unchanged.
class GrayLevelReader {
 public:
  explicit GrayLevelReader(const BMPIMGINFO& record);

  // False when the record holds no image this can read (see ViewDib).
  explicit operator bool() const { return view_.has_value(); }
  std::uint16_t width() const { return view_ ? view_->width : 0; }
  std::uint16_t height() const { return view_ ? view_->height : 0; }

  // Writes the width() gray levels of row `row`, counted from the bottom row.
  void readRow(std::uint32_t row, std::uint8_t* out) const;

 private:
  std::optional<DibView> view_;
  GrayRowConverter converter_;
};

// Writes Width x Height gray levels to `out`, bottom row first, each row
// exactly Width bytes. False, writing nothing, when the record cannot be read.
bool GrayLevels(const BMPIMGINFO& record, std::uint8_t* out);

// The stored pixel rows, when they are the gray levels themselves: `height`
// rows of `width` bytes, bottom row first, row r at pixels + r * stride.
struct GrayPlane {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// True for an uncompressed 8-bit image whose palette is the 256-entry gray
// ramp (entry i = i, i, i): its bytes can be coded in place.
bool PixelsAreGrayLevels(const BMPIMGINFO& record);

// The rows in place when PixelsAreGrayLevels holds, else none.
std::optional<GrayPlane> GrayLevelsInPlace(const BMPIMGINFO& record);

}  // namespace corvane
