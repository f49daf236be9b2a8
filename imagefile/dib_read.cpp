// Reading a bitmap file into an image record: the headers first, checked
// against the file's length, then one block of exactly the size they call
// for, filled with the palette and with one chunked read of the pixels.

#include <algorithm>
#include <array>
#include <cstring>

#include "imagefile/dib.h"
#include "platform/chunked_io.h"
#include "platform/file.h"

namespace corvane {
namespace {

using namespace bmp;

bool ReadExactly(Platform& platform, FileHandle fh, std::uint8_t* into, std::uint32_t count) {
  return lread(platform, fh, into, count) == count;
}

// The file's length, with the position back at the start.
std::int64_t FileLength(Platform& platform, FileHandle fh) {
  const std::int64_t length = platform.seekFile(fh, 0, SeekOrigin::End);
  if (length < 0 || platform.seekFile(fh, 0, SeekOrigin::Start) != 0) return -1;
  return length;
}

DibReadResult ReadHeaders(Platform& platform, FileHandle fh, std::uint64_t maxPixels,
                          BmpHeaderBytes& bytes, BmpLayout& layout) {
  const std::int64_t length = FileLength(platform, fh);
  if (length < 0) return {DibFault::Unreadable};
  if (!ReadExactly(platform, fh, bytes.file.data(), kFileHeaderSize))
    return {DibFault::FileTooShort};
  if (auto r = CheckFileHeader(bytes); !r) return r;

  std::uint8_t* info = bytes.info.data();
  if (!ReadExactly(platform, fh, info, 4)) return {DibFault::HeaderCutShort};
  const std::uint32_t biSize = GetU32(info);
  if (auto r = CheckHeaderSize(biSize); !r) return r;
  if (!ReadExactly(platform, fh, info + 4, biSize - 4)) return {DibFault::HeaderCutShort};
  if (MasksFollowHeader(bytes) && !ReadExactly(platform, fh, info + kBiRedMask, kMaskBytes))
    return {DibFault::HeaderCutShort};
  return ParseBmpHeaders(bytes, static_cast<std::uint64_t>(length), maxPixels, layout);
}

// The palette follows the headers in the file, so the position is already
// there. Core entries of 3 bytes are widened to the 4 bytes held in memory.
bool ReadPalette(Platform& platform, FileHandle fh, const BmpLayout& layout,
                 std::uint8_t* palette) {
  if (layout.fileEntryBytes == 4)
    return ReadExactly(platform, fh, palette, 4 * layout.paletteEntries);
  std::array<std::uint8_t, 3 * 256> core{};
  if (!ReadExactly(platform, fh, core.data(), 3 * layout.paletteEntries)) return false;
  for (std::uint32_t i = 0; i < layout.paletteEntries; ++i)
    std::memcpy(palette + 4 * i, core.data() + 3 * i, 3);
  return true;
}

void FlipRows(std::uint8_t* rows, std::uint32_t rowBytes, std::uint32_t height) {
  for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = rows + std::size_t{top} * rowBytes;
    std::swap_ranges(a, a + rowBytes, rows + std::size_t{bottom} * rowBytes);
  }
}

DibReadResult ReadInfoBlock(Platform& platform, FileHandle fh, const BmpHeaderBytes& bytes,
                            const BmpLayout& layout, MemoryBlock& info) {
  info = MemoryBlock(platform, layout.blockSize);
  if (!info) return {DibFault::NoMemory};
  std::uint8_t* block = info.as<std::uint8_t>();
  WriteHeldHeader(bytes, layout, block);
  if (!ReadPalette(platform, fh, layout, block + layout.heldHeaderSize + layout.maskBytes))
    return {DibFault::PaletteCutShort};
  if (platform.seekFile(fh, layout.pixelOffset, SeekOrigin::Start) != layout.pixelOffset)
    return {DibFault::Unreadable};
  std::uint8_t* pixels = block + layout.offBits;
  if (!ReadExactly(platform, fh, pixels, layout.imageBytes)) return {DibFault::PixelDataCutShort};
  if (layout.topDown) FlipRows(pixels, layout.rowBytes, layout.height);
  return {};
}

DibReadResult ReadInto(Platform& platform, File& file, BMPIMGINFO& record,
                       DibLoadState& state, std::uint64_t maxPixels) {
  BmpHeaderBytes bytes;
  BmpLayout layout;
  if (auto r = ReadHeaders(platform, file.handle(), maxPixels, bytes, layout); !r) return r;
  state.BMPWidth = layout.width;
  state.BMPHeight = layout.height;

  MemoryBlock info;
  if (auto r = ReadInfoBlock(platform, file.handle(), bytes, layout, info); !r) return r;
  file.close();
  MemoryBlock fileHeader(platform, kFileHeaderSize);
  if (!fileHeader) return {DibFault::NoMemory};
  std::memcpy(fileHeader.data(), bytes.file.data(), kFileHeaderSize);

  state.BMPOffBits = layout.offBits;
  record.hInfo = std::move(info);
  record.offBits = layout.offBits;
  record.Width = layout.width;
  record.Height = layout.height;
  record.hFileHeader = std::move(fileHeader);
  return {};
}

}  // namespace

DibReadResult ReadDibBitmapInfo(Platform& platform, FileHandle fh, BMPIMGINFO& hBMPInfo,
                                DibLoadState& state, std::uint64_t maxPixels) {
  File file(platform, fh);
  return ReadInto(platform, file, hBMPInfo, state, maxPixels);
}

}  // namespace corvane
