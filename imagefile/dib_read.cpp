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

// The headers and palette in one read: they always lie in the file's first
// kBitmapHeadBytes.
DibReadResult ReadHeaders(Platform& platform, FileHandle fh, std::uint64_t maxPixels,
                          BitmapHead& head) {
  const std::int64_t length = FileLength(platform, fh);
  if (length < 0) return {DibFault::Unreadable};
  std::array<std::uint8_t, kBitmapHeadBytes> bytes{};
  const auto want = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(length), kBitmapHeadBytes));
  // A short read is the end of what can be read: the file is judged as if
  // it ended there.
  const std::uint32_t got = platform.readFile(fh, bytes.data(), want);
  return ParseBitmapHead({bytes.data(), got}, got < want ? got : static_cast<std::uint64_t>(length),
                         maxPixels, head);
}

void FlipRows(std::uint8_t* rows, std::uint32_t rowBytes, std::uint32_t height) {
  for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = rows + std::size_t{top} * rowBytes;
    std::swap_ranges(a, a + rowBytes, rows + std::size_t{bottom} * rowBytes);
  }
}

DibReadResult ReadInfoBlock(Platform& platform, FileHandle fh, const BitmapHead& head,
                            MemoryBlock& info) {
  const BmpLayout& layout = head.layout;
  info = MemoryBlock(platform, layout.blockSize);
  if (!info) return {DibFault::NoMemory};
  std::uint8_t* block = info.as<std::uint8_t>();
  WriteHeldHeader(head.bytes, layout, block);
  std::memcpy(block + layout.heldHeaderSize + layout.maskBytes, head.palette.data(),
              4 * std::size_t{layout.paletteEntries});
  if (platform.seekFile(fh, layout.pixelOffset, SeekOrigin::Start) != layout.pixelOffset)
    return {DibFault::Unreadable};
  std::uint8_t* pixels = block + layout.offBits;
  if (!ReadExactly(platform, fh, pixels, layout.imageBytes)) return {DibFault::PixelDataCutShort};
  if (layout.topDown) FlipRows(pixels, layout.rowBytes, layout.height);
  return {};
}

DibReadResult ReadInto(Platform& platform, File& file, BMPIMGINFO& record,
                       DibLoadState& state, std::uint64_t maxPixels) {
  BitmapHead head;
  if (auto r = ReadHeaders(platform, file.handle(), maxPixels, head); !r) return r;
  const BmpLayout& layout = head.layout;
  state.BMPWidth = layout.width;
  state.BMPHeight = layout.height;

  MemoryBlock info;
  if (auto r = ReadInfoBlock(platform, file.handle(), head, info); !r) return r;
  file.close();
  MemoryBlock fileHeader(platform, kFileHeaderSize);
  if (!fileHeader) return {DibFault::NoMemory};
  std::memcpy(fileHeader.data(), head.bytes.file.data(), kFileHeaderSize);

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
