#include "driver/compressed.h"

#include <algorithm>

#include "driver/comp.h"
#include "platform/chunked_io.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace corvane {
namespace {

// The most of a file's contents its decoder can ever use: the tables, and
// three groups no longer than the symbol area each. Anything beyond is never
// read, so it is not loaded either.
std::uint64_t UsableContentBytes(std::uint16_t width, std::uint16_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  return kQuantSectionBytes + kGroupCount * (kCountSectionBytes + pixels - 16);
}

CodecError ReadHeader(Platform& platform, FileHandle fh, SOFHEAD& head, std::uint64_t maxPixels) {
  std::uint8_t bytes[kSofHeadBytes];
  if (lread(platform, fh, bytes, kSofHeadBytes) != kSofHeadBytes) return CodecError::Truncated;
  const CodecError error = ReadFileHeader(bytes, head, maxPixels);
  if (error == CodecError::NotCompressed)
    platform.showMessage("Not NDX compressed file", "Error", {});
  else if (error == CodecError::ImageTooSmall || error == CodecError::ImageTooLarge)
    ShowImageSizeMessage(platform, error);
  return error;
}

// The contents after the header: how many bytes to load, or -1.
std::int64_t ContentBytes(Platform& platform, FileHandle fh, const SOFHEAD& head) {
  const std::int64_t length = platform.seekFile(fh, 0, SeekOrigin::End);
  if (length < static_cast<std::int64_t>(kSofHeadBytes) ||
      platform.seekFile(fh, kSofHeadBytes, SeekOrigin::Start) != kSofHeadBytes)
    return -1;
  const auto usable = std::min<std::uint64_t>(UsableContentBytes(head.X, head.Y), UINT32_MAX);
  return std::min(length - static_cast<std::int64_t>(kSofHeadBytes),
                  static_cast<std::int64_t>(usable));
}

}  // namespace

CodecError ReadCompressedInfo(Platform& platform, FileHandle fh, BMPIMGINFO& hBMPInfo,
                              DibLoadState& state, CodecState& codec,
                              const CodecOptions& options) {
  File file(platform, fh);
  SOFHEAD head;
  if (const CodecError error = ReadHeader(platform, fh, head, options.maxPixels);
      error != CodecError::None)
    return error;
  state.BMPWidth = head.X;
  state.BMPHeight = head.Y;

  const std::int64_t contents = ContentBytes(platform, fh, head);
  if (contents < 0) return CodecError::Truncated;
  if (contents < static_cast<std::int64_t>(kFileOverheadBytes - kSofHeadBytes)) {
    // Cut short inside its tables: refused before the bitmap is made.
    ErrorMessage(platform, kDecompressError);
    return CodecError::Truncated;
  }
  BMPIMGINFO loaded;
  if (!NewGrayBitmap(platform, head.X, head.Y, static_cast<std::size_t>(contents), loaded))
    return CodecError::NoMemory;
  const auto size = static_cast<std::uint32_t>(contents);
  if (lread(platform, fh, loaded.hInfo.data() + loaded.offBits, size) != size)
    return CodecError::Truncated;
  file.close();

  if (const CodecError error = DecompressRecord(platform, codec, loaded, size, options);
      error != CodecError::None)
    return error;
  hBMPInfo = std::move(loaded);
  state.BMPOffBits = hBMPInfo.offBits;
  return CodecError::None;
}

}  // namespace corvane
