// Checking a bitmap file's headers before anything is allocated, and the
// layout of the image they describe, in the file and in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "imagefile/bit_fields.h"
#include "imagefile/bmp_layout.h"

namespace corvane {

// Why a bitmap could not be read, one reason per thing a user can mend.
enum class DibFault : std::uint8_t {
  None,
  NoMemory,
  FileTooShort,            // not even a file header
  NotBmp,                  // first two bytes not "BM"
  HeaderCutShort,          // the info header (or its masks) is incomplete
  UnsupportedHeaderSize,   // detail: biSize
  BadWidth,                // detail: biWidth
  BadHeight,               // detail: biHeight
  UnsupportedBitCount,     // detail: biBitCount
  UnsupportedCompression,  // detail: biCompression
  BadBitFields,            // masks that overlap, have gaps or leave the pixel
  TooManyColours,          // detail: biClrUsed
  ImageTooLarge,           // the image would not fit one 32-bit block
  PixelsInsideHeaders,     // detail: bfOffBits, before the palette's end
  PaletteCutShort,
  PixelOffsetPastEnd,      // detail: bfOffBits
  PixelDataCutShort,
  Unreadable,              // the file's length could not be learnt
};

// The outcome of reading a bitmap: true when it was read.
struct DibReadResult {
  DibFault fault = DibFault::None;
  std::int64_t detail = 0;  // the offending header value, where there is one

  explicit operator bool() const { return fault == DibFault::None; }
  // The reason in plain words, e.g. "unsupported header size 66".
  std::string text() const;
};

// The headers as read: the file header, and the info header with the 12
// mask bytes of a 40-byte bit-field header placed right after it, where the
// longer forms keep their masks.
struct BmpHeaderBytes {
  std::array<std::uint8_t, bmp::kFileHeaderSize> file{};
  std::array<std::uint8_t, bmp::kV5HeaderSize> info{};
};

// Where everything lies, in the file and in the info block built from it.
struct BmpLayout {
  std::uint32_t headerSize = 0;  // biSize in the file
  std::uint32_t maskBytes = 0;   // 12 after a 40-byte bit-field header, else 0
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool topDown = false;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = bmp::kBiRgb;
  ChannelLayout channels{};         // 16 and 32 bits per pixel
  std::uint32_t paletteEntries = 0;
  std::uint32_t fileEntryBytes = 4;  // 3 in the core form
  std::uint32_t rowBytes = 0;
  std::uint32_t imageBytes = 0;
  std::uint32_t paletteOffset = 0;  // in the file, after the header and masks
  std::uint32_t pixelOffset = 0;    // in the file, bfOffBits

  std::uint32_t heldHeaderSize = 0;  // in memory: 40 for the core form
  std::uint16_t offBits = 0;         // in memory: header, masks, 4-byte palette
  std::uint32_t blockSize = 0;       // in memory: offBits + pixels + 10 spare
};

// Bytes left free after the pixels of every info block.
inline constexpr std::uint32_t kSpareBytes = 10;

DibReadResult CheckFileHeader(const BmpHeaderBytes& bytes);
// Header sizes read: 12, 40, 52, 56, 108 and 124.
DibReadResult CheckHeaderSize(std::uint32_t biSize);
// True when 12 mask bytes follow the info header in the file.
bool MasksFollowHeader(const BmpHeaderBytes& bytes);

// Checks the info header (its size already checked) against the depths,
// compressions and sizes this program reads, against a limit of `maxPixels`
// pixels and against the file's length, and lays the image out. `layout` is
// filled only on success.
DibReadResult ParseBmpHeaders(const BmpHeaderBytes& bytes, std::uint64_t fileLength,
                              std::uint64_t maxPixels, BmpLayout& layout);

// A file's first bytes hold its headers, masks and palette: at most 14 + 124
// + 12 + 256 x 4 bytes.
inline constexpr std::uint32_t kBitmapHeadBytes = 2048;

// What the start of a bitmap file says: its headers, where everything lies,
// and its palette in 4-byte entries (blue, green, red, 0).
struct BitmapHead {
  BmpHeaderBytes bytes;
  BmpLayout layout;
  std::array<std::uint8_t, 4 * 256> palette{};
};

// Checks and lays out the bitmap whose file of `fileLength` bytes begins with
// `head`: its first kBitmapHeadBytes, or all of it when it is shorter.
// `parsed` is filled only on success.
DibReadResult ParseBitmapHead(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                              std::uint64_t maxPixels, BitmapHead& parsed);

// Writes the info header as the info block holds it at `block`: the core form
// widened to 40 bytes; heights positive; biSizeImage the real padded size;
// biClrUsed the entries held; no reference to profile data left behind.
// The masks of a 40-byte bit-field header follow it.
void WriteHeldHeader(const BmpHeaderBytes& bytes, const BmpLayout& layout,
                     std::uint8_t* block);

}  // namespace corvane
