#include "imagefile/save_bmp.h"

#include <array>

#include "imagefile/bmp_layout.h"
#include "imagefile/dib_view.h"
#include "platform/messages.h"
#include "platform/replacing_file.h"

namespace corvane {
namespace {

using namespace bmp;

// The file header for `bodyBytes` of info block, keeping the record's type
// and reserved fields where it has a file header.
std::array<std::uint8_t, kFileHeaderSize> FileHeaderFor(const BMPIMGINFO& record,
                                                        std::uint32_t bodyBytes) {
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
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

BmpSaveResult WriteFailed(Platform& platform) {
  platform.showMessage(std::string(kCannotWriteTargetText), std::string(kErrorMessageTitle),
                       {MessageIcon::Stop, MessageModality::Application});
  return {BmpSaveFault::WriteFailed};
}

}  // namespace

std::string_view BmpSaveResult::text() const {
  switch (fault) {
    case BmpSaveFault::None: return "saved";
    case BmpSaveFault::NoImage: return "no image to save";
    case BmpSaveFault::InconsistentImage: return "image record does not hold a whole bitmap";
    case BmpSaveFault::CannotCreate: return "cannot create the target file";
    case BmpSaveFault::WriteFailed: return "cannot write the target file";
  }
  return "unknown fault";
}

BmpSaveResult BitmapFileContents(const BMPIMGINFO& hBMPInfo, BmpFileContents& contents) {
  if (!hBMPInfo.hInfo) return {BmpSaveFault::NoImage};
  const auto view = ViewDib(hBMPInfo);
  if (!view) return {BmpSaveFault::InconsistentImage};
  const std::uint64_t bodyBytes = std::uint64_t{view->pixelOffset} + view->imageBytes;
  if (kFileHeaderSize + bodyBytes > UINT32_MAX) return {BmpSaveFault::InconsistentImage};
  const auto body = static_cast<std::uint32_t>(bodyBytes);
  contents.fileHeader = FileHeaderFor(hBMPInfo, body);
  contents.body = {view->header, body};
  return {};
}

BmpSaveResult SaveDecompBMP(Platform& platform, const std::string& /*f*/,
                            const std::string& fnew, const BMPIMGINFO& hBMPInfo) {
  BmpFileContents contents;
  if (const BmpSaveResult result = BitmapFileContents(hBMPInfo, contents); !result) return result;

  ReplacingFile output(platform, fnew);
  if (!output.open()) {
    ErrorMessage(platform, kCannotOpenTarget);
    return {BmpSaveFault::CannotCreate};
  }
  if (!output.write(contents.fileHeader) || !output.write(contents.body) || !output.commit())
    return WriteFailed(platform);
  return {};
}

}  // namespace corvane
