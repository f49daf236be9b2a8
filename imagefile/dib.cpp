/*
 * Answers size questions about a bitmap header in memory and builds 8-bit gray bitmaps from
 * scratch. The palette entry count feeds the palette size, which feeds the pixel offset, so the
 * three agree on one header. None of them takes a length, so the caller must make sure the header
 * bytes are there. A new gray bitmap is first written as one run of file bytes, then split between
 * the record's two blocks.
 */
#include "imagefile/dib.h"

#include <algorithm>

#include "imagefile/bmp_layout.h"

namespace corvane {
namespace {

using namespace bmp;

std::uint16_t EntriesOfDepth(std::uint16_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

bool IsCoreHeader(const std::uint8_t* header) { return GetU32(header) == kCoreHeaderSize; }

// Leaves biCompression, the resolution fields and each entry's fourth byte unwritten, so `block`
// must arrive zeroed, as it does from GrayBitmapHeaders.
void WriteGrayHeader(std::uint8_t* block, std::uint16_t width, std::uint16_t height,
                     std::uint32_t imageBytes) {
  PutU32(block + kBiSize, kInfoHeaderSize);
  PutI32(block + kBiWidth, width);
  PutI32(block + kBiHeight, height);
  PutU16(block + kBiPlanes, 1);
  PutU16(block + kBiBitCount, 8);
  PutU32(block + kBiSizeImage, imageBytes);
  PutU32(block + kBiClrUsed, 256);
  std::uint8_t* entry = block + kInfoHeaderSize;
  for (unsigned i = 0; i < 256; ++i, entry += 4) {
    const auto level = static_cast<std::uint8_t>(i);
    entry[0] = entry[1] = entry[2] = level;
  }
}

}  // namespace

std::uint16_t DibNumColors(const void* pv) {
  const auto* header = static_cast<const std::uint8_t*>(pv);
  if (IsCoreHeader(header)) return EntriesOfDepth(GetU16(header + kBcBitCount));
  const auto used = static_cast<std::uint16_t>(GetU32(header + kBiClrUsed) & 0xFFFFu);
  if (used != 0) return used;
  return EntriesOfDepth(GetU16(header + kBiBitCount));
}

std::uint32_t PaletteSize(const void* pv) {
  const auto* header = static_cast<const std::uint8_t*>(pv);
  const std::uint32_t colours = DibNumColors(pv);
  if (IsCoreHeader(header)) return colours * 3;
  // Headers of 52 bytes and more count the masks in their own size; adding 12 for them too would
  // put the pixel offset too far on.
  const bool masksFollow = GetU32(header + kBiSize) == kInfoHeaderSize &&
                           GetU32(header + kBiCompression) == kBiBitFields;
  return colours * 4 + (masksFollow ? kMaskBytes : 0);
}

std::uint32_t DibPixelOffset(const void* pv) {
  return GetU32(static_cast<const std::uint8_t*>(pv)) + PaletteSize(pv);
}

std::uint32_t DibRowBytes(std::uint16_t width, std::uint16_t bitCount) {
  return static_cast<std::uint32_t>(RowBytes(width, bitCount));
}

std::array<std::uint8_t, kGrayFileOffBits> GrayBitmapHeaders(std::uint16_t width,
                                                             std::uint16_t height) {
  // Cannot wrap: the widest row pads to 65536 bytes, and 65535 of them make 4294901760, which
  // leaves room in 32 bits for the 1078 header bytes added below.
  const std::uint32_t imageBytes = DibRowBytes(width, 8) * height;
  std::array<std::uint8_t, kGrayFileOffBits> headers{};
  PutFileHeader(headers.data(), kGrayFileOffBits + imageBytes, kGrayFileOffBits);
  WriteGrayHeader(headers.data() + kFileHeaderSize, width, height, imageBytes);
  return headers;
}

bool NewGrayBitmap(Platform& platform, std::uint16_t width, std::uint16_t height,
                   std::size_t pixelRoom, BMPIMGINFO& record) {
  if (width == 0 || height == 0) return false;
  const std::uint32_t imageBytes = DibRowBytes(width, 8) * height;
  // Keeps header, pixel room and spare bytes together within 32 bits.
  const std::uint64_t limit = UINT32_MAX - kGrayOffBits - kSpareBytes;
  if (pixelRoom > limit) return false;
  const std::size_t room = std::max<std::size_t>(imageBytes, pixelRoom);

  MemoryBlock info(platform, kGrayOffBits + room + kSpareBytes);
  MemoryBlock fileHeader(platform, kFileHeaderSize);
  if (!info || !fileHeader) return false;
  const auto headers = GrayBitmapHeaders(width, height);
  std::copy_n(headers.begin(), kFileHeaderSize, fileHeader.as<std::uint8_t>());
  std::copy(headers.begin() + kFileHeaderSize, headers.end(), info.as<std::uint8_t>());

  // The record is touched only now that both blocks exist, so the failures above leave it as it
  // was.
  record.hInfo = std::move(info);
  record.offBits = kGrayOffBits;
  record.Width = width;
  record.Height = height;
  record.hFileHeader = std::move(fileHeader);
  return true;
}

}  // namespace corvane
