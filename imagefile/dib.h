// The image record every part of the program sees a loaded image through,
// reading bitmap files into it, and the header routines painting relies on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imagefile/bmp_header.h"
#include "platform/image_limits.h"
#include "platform/memory_block.h"
#include "platform/platform.h"

namespace corvane {

// A loaded image. It owns its two blocks and moves, never copies; the image
// window owns the record from its creation to its closing.
//
// The info block holds, one after another: the info header (`biSize` bytes;
// 40, or one of the longer forms as the file had it), the three masks of a
// 40-byte bit-field header (12 bytes), the palette in 4-byte entries (blue,
// green, red, 0), the pixel rows bottom row first, each padded to a multiple
// of 4 bytes, and 10 spare bytes. Its header always says what it holds:
// `biHeight` positive, `biSizeImage` the padded size of the rows, `biClrUsed`
// the palette entries held.
//
// The palette object the image is drawn through belongs to the toolkit, so the
// desktop program keeps it beside the record rather than in it.
struct BMPIMGINFO {
  MemoryBlock hInfo;          // info header, masks, palette, pixels, spare
  std::uint16_t offBits = 0;  // offset of the first pixel row in hInfo
  std::uint16_t Width = 0;    // pixels per row
  std::uint16_t Height = 0;   // rows
  // The 14-byte file header as read (or made up). Its bfSize and bfOffBits
  // describe the file it came from, not the block; the writer recomputes them.
  MemoryBlock hFileHeader;
};

// What the last load found, for the open flow to size its window by. Set by
// every load; width and height as soon as the headers have been accepted,
// the offset when the load succeeds.
struct DibLoadState {
  std::uint16_t BMPWidth = 0;
  std::uint16_t BMPHeight = 0;
  std::uint16_t BMPOffBits = 0;
};

// Reads the bitmap file `fh`, open for reading, into `hBMPInfo`, and closes
// the file whatever happens. Reads 1, 4, 8, 16, 24 and 32-bit images,
// uncompressed or (16 and 32 bits) with bit-field masks, with any of the
// header forms of 12, 40, 52, 56, 108 and 124 bytes; top-down images are
// turned bottom-up. Everything the headers claim is checked against the file
// and against the limit of `maxPixels` pixels before memory is taken.
//
// On failure the record is left as it was and nothing stays allocated or
// open. Nothing is shown: the reason comes back, for the caller to show
// (driver/failure_messages.h has the program's messages for it).
[[nodiscard]] DibReadResult ReadDibBitmapInfo(Platform& platform, FileHandle fh,
                                              BMPIMGINFO& hBMPInfo, DibLoadState& state,
                                              std::uint64_t maxPixels = kDefaultMaxPixels);

// Palette entries of the bitmap header at `pv` (at least 12 bytes for the
// 12-byte core form, else 40): for the core form 2, 16 or 256 by its bit
// count; otherwise the low 16 bits of `biClrUsed` when not 0, else 2, 16 or
// 256 for 1, 4 or 8 bits per pixel. Other depths give 0.
std::uint16_t DibNumColors(const void* pv);

// Bytes between the header at `pv` and its pixels: 3 bytes per palette entry
// for the core form, else 4, plus the 12 mask bytes that follow a 40-byte
// header with bit fields.
std::uint32_t PaletteSize(const void* pv);

// Offset of the pixels from the header at `pv`: its size plus PaletteSize.
std::uint32_t DibPixelOffset(const void* pv);

// Bytes per padded pixel row.
std::uint32_t DibRowBytes(std::uint16_t width, std::uint16_t bitCount);

// Offset of the pixels in an 8-bit gray info block: header and 256 entries.
inline constexpr std::uint16_t kGrayOffBits = 40 + 256 * 4;

// The bytes before the pixels of the bitmap file of an 8-bit gray image of
// width x height: the file header (pixels at 1078, `bfSize` 1078 + the padded
// rows, reserved fields 0), a 40-byte info header and the gray ramp (entry
// i = i, i, i, 0).
inline constexpr std::uint16_t kGrayFileOffBits = 14 + kGrayOffBits;
std::array<std::uint8_t, kGrayFileOffBits> GrayBitmapHeaders(std::uint16_t width,
                                                             std::uint16_t height);

// Fills `record` with a new 8-bit gray bitmap of width x height: a 40-byte
// header, the gray ramp (entry i = i, i, i, 0), zeroed pixel room of
// `pixelRoom` bytes but never less than the padded rows, 10 spare bytes, and
// a made-up file header (pixels at 1078, `bfSize` 1078 + the padded rows).
// False, with the record left as it was, when the size is 0 or memory short.
bool NewGrayBitmap(Platform& platform, std::uint16_t width, std::uint16_t height,
                   std::size_t pixelRoom, BMPIMGINFO& record);

}  // namespace corvane
