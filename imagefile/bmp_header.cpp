/*
 * Checks a bitmap's headers and works out where its palette and pixels lie, both in the file and
 * in the block that holds the image in memory. Parsing goes in stages that fill one layout: header
 * size, dimensions, pixel format, palette, then placement, each relying on what the earlier ones
 * have set or ruled out. The first fault ends it and is returned with a detail value for the
 * message, and the caller's result is written only when every stage has passed. Writing the held
 * header is a separate, later step that needs the finished layout.
 */
#include "imagefile/bmp_header.h"

#include <cstring>

namespace corvane {
namespace {

using namespace bmp;

// The largest side that fits the layout's 16-bit width and height.
constexpr std::int64_t kMaxSide = 65535;

// The fields that decide the layout, from either header form.
struct RawInfo {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t clrUsed = 0;
};

// Brings both header forms to one set of fields. A core header has no compression or colour count,
// so those keep their defaults: uncompressed, and a count of 0, which CheckPalette takes as a full
// palette.
RawInfo ReadRawInfo(const BmpHeaderBytes& bytes) {
  const std::uint8_t* info = bytes.info.data();
  RawInfo raw;
  raw.headerSize = GetU32(info + kBiSize);
  if (raw.headerSize == kCoreHeaderSize) {
    raw.width = GetI16(info + kBcWidth);
    raw.height = GetI16(info + kBcHeight);
    raw.bitCount = GetU16(info + kBcBitCount);
    return raw;
  }
  raw.width = GetI32(info + kBiWidth);
  raw.height = GetI32(info + kBiHeight);
  raw.bitCount = GetU16(info + kBiBitCount);
  raw.compression = GetU32(info + kBiCompression);
  raw.clrUsed = GetU32(info + kBiClrUsed);
  return raw;
}

DibReadResult Fail(DibFault fault, std::int64_t detail = 0) { return {fault, detail}; }

DibReadResult CheckDimensions(const RawInfo& raw, std::uint64_t maxPixels, BmpLayout& out) {
  if (raw.width < 1 || raw.width > kMaxSide) return Fail(DibFault::BadWidth, raw.width);
  // A negative height marks a top-down image. Negating in 64 bits keeps even the lowest 32-bit
  // value in range, and the fault still reports the height with its sign.
  const std::int64_t rows = raw.height < 0 ? -raw.height : raw.height;
  if (rows < 1 || rows > kMaxSide) return Fail(DibFault::BadHeight, raw.height);
  if (static_cast<std::uint64_t>(raw.width * rows) > maxPixels) return Fail(DibFault::ImageTooLarge);
  out.width = static_cast<std::uint16_t>(raw.width);
  out.height = static_cast<std::uint16_t>(rows);
  out.topDown = raw.height < 0;
  return {};
}

// Depth 0 is refused here too, so CheckPalette never sees it.
bool IsReadableDepth(std::uint16_t bitCount) {
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

DibReadResult CheckBitFields(const BmpHeaderBytes& bytes, BmpLayout& out) {
  if (out.bitCount != 16 && out.bitCount != 32)
    return Fail(DibFault::UnsupportedCompression, kBiBitFields);
  // Headers longer than 40 bytes hold the masks at this offset themselves; for a 40-byte one
  // ParseBitmapHead has copied them here from just behind it.
  const std::uint8_t* masks = bytes.info.data() + kBiRedMask;
  const auto channels = LayoutOfMasks(GetU32(masks), GetU32(masks + 4), GetU32(masks + 8),
                                      out.bitCount);
  if (!channels) return Fail(DibFault::BadBitFields);
  out.channels = *channels;
  // Only masks outside the header take up room of their own, which moves the palette 12 bytes
  // further on.
  out.maskBytes = out.headerSize == kInfoHeaderSize ? kMaskBytes : 0;
  return {};
}

DibReadResult CheckPixelFormat(const RawInfo& raw, const BmpHeaderBytes& bytes,
                               BmpLayout& out) {
  // The depth is judged before the compression, so a file with an unreadable depth is reported for
  // that, whatever its compression.
  if (!IsReadableDepth(raw.bitCount)) return Fail(DibFault::UnsupportedBitCount, raw.bitCount);
  out.bitCount = raw.bitCount;
  out.compression = raw.compression;
  if (raw.compression == kBiBitFields) return CheckBitFields(bytes, out);
  if (raw.compression != kBiRgb) return Fail(DibFault::UnsupportedCompression, raw.compression);
  if (raw.bitCount == 16 || raw.bitCount == 32) out.channels = DefaultChannelLayout(raw.bitCount);
  return {};
}

// Depths of 8 bits and less index a palette; deeper pixels carry their colour
// and any palette stored with them is only a display hint, which is dropped.
DibReadResult CheckPalette(const RawInfo& raw, BmpLayout& out) {
  // Set ahead of the early return because the placement code uses it at every depth.
  out.fileEntryBytes = raw.headerSize == kCoreHeaderSize ? 3 : 4;
  if (raw.bitCount > 8) return {};
  const std::uint32_t depthEntries = std::uint32_t{1} << raw.bitCount;
  if (raw.clrUsed > depthEntries) return Fail(DibFault::TooManyColours, raw.clrUsed);
  // A count of 0 means all the depth allows, such as 256 entries at 8 bits. The limit above keeps
  // the table within 256 entries, that is 1024 bytes in memory.
  out.paletteEntries = raw.clrUsed != 0 ? raw.clrUsed : depthEntries;
  return {};
}

// A palette the pixels begin inside holds only the entries that fit before
// them, as other readers take it (an 8-bit file with 16 entries and biClrUsed
// 0, an OS/2 file with 252); indices past it read as level 0. Pixels that
// leave room for no entry at all start inside the headers.
DibReadResult FitPalette(std::uint64_t paletteOffset, std::uint64_t pixelOffset, BmpLayout& out) {
  const std::uint64_t paletteEnd =
      paletteOffset + std::uint64_t{out.fileEntryBytes} * out.paletteEntries;
  if (pixelOffset >= paletteEnd) return {};
  // For an 8-bit file with a 40-byte header the palette starts at 54 and would end at 1078. Pixels
  // at 118 leave 64 bytes of room, so 16 entries are kept. Pixels at or before 54 leave none, and
  // the file is refused.
  const std::uint64_t room = pixelOffset > paletteOffset ? pixelOffset - paletteOffset : 0;
  const auto fitting = static_cast<std::uint32_t>(room / out.fileEntryBytes);
  if (fitting == 0) return Fail(DibFault::PixelsInsideHeaders, static_cast<std::int64_t>(pixelOffset));
  out.paletteEntries = fitting;
  return {};
}

// Sizes in 64 bits, checked against the 32-bit block and the file's length.
DibReadResult PlaceImage(const BmpHeaderBytes& bytes, std::uint64_t fileLength,
                         BmpLayout& out) {
  const std::uint64_t paletteOffset = kFileHeaderSize + out.headerSize + out.maskBytes;
  const std::uint64_t pixelOffset = GetU32(bytes.file.data() + kBfOffBits);
  // Comes first because it may lower paletteEntries, on which the held block's size and the
  // palette's end below both depend.
  if (auto r = FitPalette(paletteOffset, pixelOffset, out); !r) return r;

  const std::uint64_t rowBytes = RowBytes(out.width, out.bitCount);
  const std::uint64_t imageBytes = rowBytes * out.height;
  // A core header is held in the longer info form, and its palette entries take 4 bytes each
  // instead of 3, so offsets in the block differ from those in the file.
  out.heldHeaderSize = out.headerSize == kCoreHeaderSize ? kInfoHeaderSize : out.headerSize;
  const std::uint64_t offBits = out.heldHeaderSize + out.maskBytes + 4ull * out.paletteEntries;
  const std::uint64_t blockSize = offBits + imageBytes + kSpareBytes;
  if (blockSize > UINT32_MAX) return Fail(DibFault::ImageTooLarge);

  const std::uint64_t paletteEnd = paletteOffset + std::uint64_t{out.fileEntryBytes} * out.paletteEntries;
  const auto detail = static_cast<std::int64_t>(pixelOffset);
  if (paletteEnd > fileLength) return Fail(DibFault::PaletteCutShort);
  if (pixelOffset >= fileLength) return Fail(DibFault::PixelOffsetPastEnd, detail);
  // imageBytes counts the padding of every row, so a file that lacks only the last row's padding
  // is also refused.
  if (pixelOffset + imageBytes > fileLength) return Fail(DibFault::PixelDataCutShort);

  // The narrowing is exact: the block size, which exceeds imageBytes, fits 32 bits, and the
  // largest header with a full palette gives an offBits of 124 + 1024 = 1148.
  out.rowBytes = static_cast<std::uint32_t>(rowBytes);
  out.imageBytes = static_cast<std::uint32_t>(imageBytes);
  out.paletteOffset = static_cast<std::uint32_t>(paletteOffset);
  out.pixelOffset = static_cast<std::uint32_t>(pixelOffset);
  out.offBits = static_cast<std::uint16_t>(offBits);
  out.blockSize = static_cast<std::uint32_t>(blockSize);
  return {};
}

std::string CompressionText(std::int64_t compression) {
  std::string text = "unsupported compression " + std::to_string(compression);
  switch (compression) {
    case kBiRle8: case kBiRle4: return text + " (run-length)";
    case kBiJpeg: return text + " (embedded JPEG)";
    case kBiPng: return text + " (embedded PNG)";
    // Reached only for depths other than 16 and 32, as CheckBitFields handles those itself.
    case kBiBitFields: return text + " (bit fields need 16 or 32 bits per pixel)";
    default: return text;
  }
}

// Fields not set here keep what the block already holds, so it must arrive zero-filled; the
// compression and the important-colour count depend on that. The height is left to
// WriteHeldHeader.
void WriteCoreAsInfoHeader(const BmpHeaderBytes& bytes, const BmpLayout& layout,
                           std::uint8_t* held) {
  const std::uint8_t* core = bytes.info.data();
  PutU32(held + kBiSize, kInfoHeaderSize);
  PutI32(held + kBiWidth, layout.width);
  PutU16(held + kBiPlanes, GetU16(core + kBcPlanes));
  PutU16(held + kBiBitCount, layout.bitCount);
}

// A profile kept outside the header is not carried along, so the held header
// must not point at it.
void DropProfileReference(std::uint8_t* held) {
  // Other colour space values describe themselves within the header and stay as they are.
  const std::uint32_t space = GetU32(held + kBV5CSType);
  if (space != kProfileLinked && space != kProfileEmbedded) return;
  PutU32(held + kBV5CSType, kColourSpaceSrgb);
  PutU32(held + kBV5ProfileData, 0);
  PutU32(held + kBV5ProfileSize, 0);
}

}  // namespace

std::string DibReadResult::text() const {
  const std::string value = std::to_string(detail);
  // There is no default case, so a compiler can warn when a new fault lacks its text; the line
  // after the switch serves values outside the enumeration.
  switch (fault) {
    case DibFault::None: return "no fault";
    case DibFault::NoMemory: return "not enough memory";
    case DibFault::FileTooShort: return "file too short for a bitmap";
    case DibFault::NotBmp: return "not a BMP file";
    case DibFault::HeaderCutShort: return "bitmap header cut short";
    case DibFault::UnsupportedHeaderSize: return "unsupported header size " + value;
    case DibFault::BadWidth: return "width " + value + " outside 1 to 65535";
    case DibFault::BadHeight: return "height " + value + " outside 1 to 65535 rows";
    case DibFault::UnsupportedBitCount: return "unsupported bit depth " + value;
    case DibFault::UnsupportedCompression: return CompressionText(detail);
    case DibFault::BadBitFields: return "invalid bit-field masks";
    case DibFault::TooManyColours:
      return "palette of " + value + " entries too large for the bit depth";
    case DibFault::ImageTooLarge: return "image too large";
    case DibFault::PixelsInsideHeaders:
      return "pixel data offset " + value + " inside the headers or palette";
    case DibFault::PaletteCutShort: return "palette cut short";
    case DibFault::PixelOffsetPastEnd:
      return "pixel data offset " + value + " past the end of the file";
    case DibFault::PixelDataCutShort: return "pixel data cut short";
    case DibFault::Unreadable: return "file could not be read";
  }
  return "unknown fault";
}

DibReadResult CheckFileHeader(const BmpHeaderBytes& bytes) {
  if (GetU16(bytes.file.data() + kBfType) != kSignature) return Fail(DibFault::NotBmp);
  return {};
}

// Besides refusing unknown forms, this bounds biSize before ParseBitmapHead uses it as a copy
// length.
DibReadResult CheckHeaderSize(std::uint32_t biSize) {
  switch (biSize) {
    case kCoreHeaderSize: case kInfoHeaderSize: case 52: case 56: case 108: case kV5HeaderSize:
      return {};
    default:
      return Fail(DibFault::UnsupportedHeaderSize, biSize);
  }
}

bool MasksFollowHeader(const BmpHeaderBytes& bytes) {
  const std::uint8_t* info = bytes.info.data();
  // The size is tested first because a core header has no compression field at that offset.
  return GetU32(info + kBiSize) == kInfoHeaderSize &&
         GetU32(info + kBiCompression) == kBiBitFields;
}

DibReadResult ParseBmpHeaders(const BmpHeaderBytes& bytes, std::uint64_t fileLength,
                              std::uint64_t maxPixels, BmpLayout& layout) {
  const RawInfo raw = ReadRawInfo(bytes);
  BmpLayout out;
  out.headerSize = raw.headerSize;
  if (auto r = CheckHeaderSize(raw.headerSize); !r) return r;
  if (auto r = CheckDimensions(raw, maxPixels, out); !r) return r;
  if (auto r = CheckPixelFormat(raw, bytes, out); !r) return r;
  if (auto r = CheckPalette(raw, out); !r) return r;
  if (auto r = PlaceImage(bytes, fileLength, out); !r) return r;
  layout = out;
  return {};
}

DibReadResult ParseBitmapHead(std::span<const std::uint8_t> head, std::uint64_t fileLength,
                              std::uint64_t maxPixels, BitmapHead& parsed) {
  BitmapHead out;
  if (head.size() < kFileHeaderSize) return Fail(DibFault::FileTooShort);
  std::memcpy(out.bytes.file.data(), head.data(), kFileHeaderSize);
  if (auto r = CheckFileHeader(out.bytes); !r) return r;

  const std::span<const std::uint8_t> info = head.subspan(kFileHeaderSize);
  // The size field itself must be there before it can be read, and the whole header before it is
  // copied.
  if (info.size() < 4) return Fail(DibFault::HeaderCutShort);
  const std::uint32_t biSize = GetU32(info.data());
  if (auto r = CheckHeaderSize(biSize); !r) return r;
  if (info.size() < biSize) return Fail(DibFault::HeaderCutShort);
  std::memcpy(out.bytes.info.data(), info.data(), biSize);
  if (MasksFollowHeader(out.bytes)) {
    if (info.size() < biSize + kMaskBytes) return Fail(DibFault::HeaderCutShort);
    // Puts the masks where longer headers have them, so that CheckBitFields reads one place for
    // every form.
    std::memcpy(out.bytes.info.data() + kBiRedMask, info.data() + biSize, kMaskBytes);
  }
  if (auto r = ParseBmpHeaders(out.bytes, fileLength, maxPixels, out.layout); !r) return r;

  // Core entries of 3 bytes are widened to the 4 bytes held in memory.
  const BmpLayout& layout = out.layout;
  const std::uint64_t paletteEnd =
      std::uint64_t{layout.paletteOffset} + std::uint64_t{layout.fileEntryBytes} * layout.paletteEntries;
  // ParseBmpHeaders compared the palette with the file's length, but the copy below reads from
  // head, which may hold only the start of the file.
  if (paletteEnd > head.size()) return Fail(DibFault::PaletteCutShort);
  const std::uint8_t* entry = head.data() + layout.paletteOffset;
  // Entries are read 3 or 4 bytes apart but written 4 apart: core entry 2 comes from byte 6 of the
  // palette and goes to byte 8, its fourth byte keeping its initial value.
  for (std::uint32_t i = 0; i < layout.paletteEntries; ++i, entry += layout.fileEntryBytes)
    std::memcpy(out.palette.data() + 4 * i, entry, layout.fileEntryBytes);
  parsed = out;
  return {};
}

// Needs the bytes and the layout of a successful parse, since the header and mask sizes are taken
// as copy lengths.
void WriteHeldHeader(const BmpHeaderBytes& bytes, const BmpLayout& layout,
                     std::uint8_t* block) {
  if (layout.headerSize == kCoreHeaderSize) {
    WriteCoreAsInfoHeader(bytes, layout, block);
  } else {
    // One copy takes the masks as well, because they lie directly behind a 40-byte header in the
    // info bytes.
    std::memcpy(block, bytes.info.data(), layout.headerSize + layout.maskBytes);
    if (layout.headerSize == kV5HeaderSize) DropProfileReference(block);
  }
  // These fields are set after the copy, which would otherwise overwrite them. The height goes in
  // positive even for a top-down file, so the block describes rows with the bottom one first.
  PutI32(block + kBiHeight, layout.height);
  PutU32(block + kBiSizeImage, layout.imageBytes);
  // Records the count after any cut by FitPalette, so a file with room for 16 entries says 16 here
  // even if it stored 0.
  PutU32(block + kBiClrUsed, layout.paletteEntries);
  // An important-colour count beyond the kept palette would make no sense, and 0 stands for all
  // colours being important.
  if (GetU32(block + kBiClrImportant) > layout.paletteEntries) PutU32(block + kBiClrImportant, 0);
}

}  // namespace corvane
