/*
 * Takes an image record's block apart into pointers and sizes, giving nothing unless header,
 * record and block length agree. The header form and its palette are bounded first; depth and
 * dimensions come next, because the placement step computes row sizes from them. The pointers lead
 * into the record's own block, so a view must not outlive it.
 */
#include "imagefile/dib_view.h"

#include "imagefile/bmp_layout.h"

namespace corvane {
namespace {

using namespace bmp;

bool IsHeldHeaderSize(std::uint32_t size) {
  return size == kInfoHeaderSize || size == 52 || size == 56 || size == 108 ||
         size == kV5HeaderSize;
}

bool SetPixelFormat(DibView& view) {
  const std::uint8_t* h = view.header;
  view.bitCount = GetU16(h + kBiBitCount);
  view.compression = GetU32(h + kBiCompression);
  switch (view.bitCount) {
    case 1: case 4: case 8: case 24: return view.compression == kBiRgb;
    case 16: case 32: break;
    default: return false;
  }
  if (view.compression == kBiRgb) {
    view.channels = DefaultChannelLayout(view.bitCount);
    return true;
  }
  if (view.compression != kBiBitFields) return false;
  // Offset 40 serves every form: the masks lie inside the longer headers and directly after a
  // 40-byte one, where ViewDib has already counted them against the block through PaletteSize.
  const auto channels = LayoutOfMasks(GetU32(h + kBiRedMask), GetU32(h + kBiRedMask + 4),
                                      GetU32(h + kBiRedMask + 8), view.bitCount);
  if (channels) view.channels = *channels;
  return channels.has_value();
}

bool SetDimensions(const BMPIMGINFO& record, DibView& view) {
  const std::int32_t width = GetI32(view.header + kBiWidth);
  const std::int32_t height = GetI32(view.header + kBiHeight);
  if (record.Width == 0 || record.Height == 0) return false;
  // A negative height can never equal the record's unsigned one, so top-down headers are turned
  // away here.
  if (width != record.Width || height != record.Height) return false;
  view.width = record.Width;
  view.height = record.Height;
  return true;
}

// Palette, pixels and spare must all lie inside the block.
bool SetPlacement(const BMPIMGINFO& record, DibView& view) {
  const std::uint64_t tableBytes = PaletteSize(view.header);
  if (view.bitCount <= 8) {
    view.paletteEntries = DibNumColors(view.header);
    if (view.paletteEntries > (1u << view.bitCount)) return false;
    // No masks can come between, since these depths are accepted only uncompressed.
    view.palette = view.header + view.headerSize;
  }
  view.rowBytes = DibRowBytes(view.width, view.bitCount);
  // Needs 64 bits: 65535 rows of 262140 bytes (65535 pixels of 32 bits) pass 4 GiB. A 5 x 3 image
  // at 8 bits has 8-byte rows, 24 bytes in all, so with offBits 1064 the block must hold at least
  // 1088.
  const std::uint64_t imageBytes = std::uint64_t{view.rowBytes} * view.height;
  if (record.offBits < view.headerSize + tableBytes) return false;
  if (record.offBits + imageBytes > record.hInfo.size()) return false;
  view.pixelOffset = record.offBits;
  view.imageBytes = static_cast<std::uint32_t>(imageBytes);
  view.pixels = view.header + record.offBits;
  return true;
}

}  // namespace

std::optional<DibView> ViewDib(const BMPIMGINFO& record) {
  if (!record.hInfo || record.hInfo.size() < kInfoHeaderSize) return std::nullopt;
  DibView view;
  view.header = record.hInfo.as<const std::uint8_t>();
  view.headerSize = GetU32(view.header + kBiSize);
  // The header, and any masks and palette after it, before anything is read.
  if (!IsHeldHeaderSize(view.headerSize) ||
      view.headerSize + std::uint64_t{PaletteSize(view.header)} > record.hInfo.size())
    return std::nullopt;
  if (!SetPixelFormat(view) || !SetDimensions(record, view) || !SetPlacement(record, view))
    return std::nullopt;
  return view;
}

}  // namespace corvane
