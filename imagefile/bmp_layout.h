// The bitmap file format as far as this program reads and writes it. All
// fields are little-endian and unaligned, so they are read and written byte
// by byte.
//
//   file header, 14 bytes at file offset 0
//     0  bfType       u16  "BM" (0x4D42)
//     2  bfSize       u32  length of the file
//     6  bfReserved1  u16
//     8  bfReserved2  u16
//    10  bfOffBits    u32  file offset of the pixels
//
//   info header at file offset 14; its first field gives its length
//     0  biSize        u32  12 (core form), 40, 52, 56, 108 or 124
//     4  biWidth       i32
//     8  biHeight      i32  negative: rows stored top row first
//    12  biPlanes      u16
//    14  biBitCount    u16
//    16  biCompression u32
//    20  biSizeImage   u32
//    24  biXPelsPerMeter, 28 biYPelsPerMeter  i32
//    32  biClrUsed     u32  palette entries, 0 for the depth's full count
//    36  biClrImportant u32
//    40  red, green, blue masks (u32 each) in headers of 52 bytes and more;
//        after a 40-byte header with bit fields they follow it as 12 bytes
//    56  colour-space fields in the 108 and 124-byte forms
//   112  bV5Intent, 116 bV5ProfileData, 120 bV5ProfileSize (124-byte form)
//
//   core header (12 bytes): bcSize u32, bcWidth i16, bcHeight i16,
//   bcPlanes u16, bcBitCount u16; its palette entries are 3 bytes.
//
// Palette entries are blue, green, red and (except in the core form) one
// reserved byte. Pixel rows run from the bottom of the picture up unless the
// height is negative, each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kV5HeaderSize = 124;  // the longest form
inline constexpr std::uint32_t kMaskBytes = 12;       // three u32 masks
inline constexpr std::uint16_t kSignature = 0x4D42;   // "BM"

// Offsets in the file header.
inline constexpr std::size_t kBfType = 0;
inline constexpr std::size_t kBfSize = 2;
inline constexpr std::size_t kBfReserved1 = 6;
inline constexpr std::size_t kBfReserved2 = 8;
inline constexpr std::size_t kBfOffBits = 10;

// Offsets in the info header.
inline constexpr std::size_t kBiSize = 0;
inline constexpr std::size_t kBiWidth = 4;
inline constexpr std::size_t kBiHeight = 8;
inline constexpr std::size_t kBiPlanes = 12;
inline constexpr std::size_t kBiBitCount = 14;
inline constexpr std::size_t kBiCompression = 16;
inline constexpr std::size_t kBiSizeImage = 20;
inline constexpr std::size_t kBiXPelsPerMeter = 24;
inline constexpr std::size_t kBiYPelsPerMeter = 28;
inline constexpr std::size_t kBiClrUsed = 32;
inline constexpr std::size_t kBiClrImportant = 36;
inline constexpr std::size_t kBiRedMask = 40;
inline constexpr std::size_t kBV5CSType = 56;
inline constexpr std::size_t kBV5ProfileData = 116;
inline constexpr std::size_t kBV5ProfileSize = 120;

// Offsets in the core header.
inline constexpr std::size_t kBcWidth = 4;
inline constexpr std::size_t kBcHeight = 6;
inline constexpr std::size_t kBcPlanes = 8;
inline constexpr std::size_t kBcBitCount = 10;

// Compression values.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitFields = 3;
inline constexpr std::uint32_t kBiJpeg = 4;
inline constexpr std::uint32_t kBiPng = 5;

// Colour-space tags of the 124-byte form that refer to profile data kept
// outside the header.
inline constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
inline constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
inline constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }
inline std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFFu);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}

inline void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }

// Writes a 14-byte file header.
inline void PutFileHeader(std::uint8_t* p, std::uint32_t bfSize, std::uint32_t bfOffBits,
                          std::uint16_t reserved1 = 0, std::uint16_t reserved2 = 0) {
  PutU16(p + kBfType, kSignature);
  PutU32(p + kBfSize, bfSize);
  PutU16(p + kBfReserved1, reserved1);
  PutU16(p + kBfReserved2, reserved2);
  PutU32(p + kBfOffBits, bfOffBits);
}

// Bytes of one pixel row, padded to a multiple of 4. Carried in 64 bits so
// that no width and depth a header can state overflows.
inline std::uint64_t RowBytes(std::uint64_t width, std::uint64_t bitCount) {
  return ((width * bitCount + 31) / 32) * 4;
}

}  // namespace corvane::bmp
