/*
 * Turns an image record into the bytes of a bitmap file and writes them through a temporary
 * output. BitmapFileOf checks the record and pairs a fresh file header with a span over the
 * record's own info block, so pixel data is not copied here. WriteBitmapTo sends both parts to an
 * open output, SaveBitmapFile adds the open before it and the commit after it, and SaveDecompBMP
 * adds the message on failure. Faults travel back as BmpSaveResult.
 */
#include "imagefile/save_bmp.h"

#include <array>

#include "imagefile/bmp_layout.h"
#include "imagefile/dib_view.h"
#include "platform/messages.h"

namespace corvane {
namespace {

using namespace bmp;

// The file header for `bodyBytes` of info block, keeping the record's type
// and reserved fields where it has a file header.
std::array<std::uint8_t, kFileHeaderSize> FileHeaderFor(const BMPIMGINFO& record,
                                                        std::uint32_t bodyBytes) {
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
  // A record with a missing or short file header leaves both reserved fields zero.
  if (record.hFileHeader.size() >= kFileHeaderSize) {
    const auto* held = record.hFileHeader.as<const std::uint8_t>();
    reserved1 = GetU16(held + kBfReserved1);
    reserved2 = GetU16(held + kBfReserved2);
  }
  std::array<std::uint8_t, kFileHeaderSize> header{};
  PutFileHeader(header.data(), kFileHeaderSize + bodyBytes, kFileHeaderSize + record.offBits,
                reserved1, reserved2);
  return header;
}

}  // namespace

std::string BmpSaveResult::text() const {
  switch (fault) {
    case BmpSaveFault::None: return "saved";
    case BmpSaveFault::NoImage: return "no image to save";
    case BmpSaveFault::InconsistentImage: return "image record does not hold a whole bitmap";
    case BmpSaveFault::CannotCreate:
    case BmpSaveFault::WriteFailed: return OutputErrorText(output);
  }
  return "unknown fault";
}

BitmapFile BitmapFileOf(const BMPIMGINFO& hBMPInfo) {
  BitmapFile file;
  // Both early returns below hand back this fault; it is cleared only once the view and the size
  // have passed.
  file.fault = hBMPInfo.hInfo ? BmpSaveFault::InconsistentImage : BmpSaveFault::NoImage;
  const auto view = ViewDib(hBMPInfo);
  if (!view) return file;
  const std::uint64_t bodyBytes = std::uint64_t{view->pixelOffset} + view->imageBytes;
  // The header stores the file size in 32 bits, so the sum is made in 64: a pixelOffset of 1064
  // with 8 image bytes gives 14 + 1072 = 1086.
  if (kFileHeaderSize + bodyBytes > UINT32_MAX) return file;
  file.fault = BmpSaveFault::None;
  file.header = FileHeaderFor(hBMPInfo, static_cast<std::uint32_t>(bodyBytes));
  // The span points into the record, which must stay alive and unchanged until the body is
  // written.
  file.body = {view->header, static_cast<std::size_t>(bodyBytes)};
  return file;
}

BmpSaveResult WriteBitmapTo(ReplacingFile& output, const BMPIMGINFO& hBMPInfo) {
  const BitmapFile bitmap = BitmapFileOf(hBMPInfo);
  if (bitmap.fault != BmpSaveFault::None) return {bitmap.fault, {}};
  if (!output.write(bitmap.header) || !output.write(bitmap.body))
    return {BmpSaveFault::WriteFailed, output.error()};
  return {};
}

BmpSaveResult SaveBitmapFile(Platform& platform, const std::string& path,
                             const BMPIMGINFO& hBMPInfo, OutputMode mode) {
  if (const BmpSaveFault fault = BitmapFileOf(hBMPInfo).fault; fault != BmpSaveFault::None)
    return {fault, {}};  // before anything is created
  ReplacingFile output(platform, path, mode);
  if (!output.open()) return {BmpSaveFault::CannotCreate, output.error()};
  // Returning here skips the commit, so a partly written file does not replace the target.
  if (BmpSaveResult written = WriteBitmapTo(output, hBMPInfo); !written) return written;
  if (!output.commit()) return {BmpSaveFault::WriteFailed, output.error()};
  return {};
}

BmpSaveResult SaveDecompBMP(Platform& platform, const std::string& /*f*/,
                            const std::string& fnew, const BMPIMGINFO& hBMPInfo) {
  const BmpSaveResult saved = SaveBitmapFile(platform, fnew, hBMPInfo, OutputMode::Replace);
  // Only these two faults carry a system error to show.
  if (saved.fault == BmpSaveFault::CannotCreate || saved.fault == BmpSaveFault::WriteFailed)
    ShowOutputFailure(platform, fnew, saved.output);
  return saved;
}

}  // namespace corvane
