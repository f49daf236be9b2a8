#include "driver/compressed.h"

#include <algorithm>

#include "driver/comp.h"
#include "platform/chunked_io.h"
#include "platform/file.h"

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
  return ReadFileHeader(bytes, head, maxPixels);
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

CompressedReadResult ReadCompressedInfo(Platform& platform, FileHandle fh, BMPIMGINFO& hBMPInfo,
                                        DibLoadState& state, CodecState& codec,
                                        const CodecOptions& options) {
  File file(platform, fh);
  SOFHEAD head;
  if (const CodecError error = ReadHeader(platform, fh, head, options.maxPixels);
      error != CodecError::None)
    return {error};
  state.BMPWidth = head.X;
  state.BMPHeight = head.Y;

  const std::int64_t contents = ContentBytes(platform, fh, head);
  if (contents < 0) return {CodecError::Truncated};
  // Cut short inside its tables: the decompressor's refusal, before the
  // bitmap is made.
  if (contents < static_cast<std::int64_t>(kFileOverheadBytes - kSofHeadBytes))
    return {CodecError::Truncated, true};
  BMPIMGINFO loaded;
  if (!NewGrayBitmap(platform, head.X, head.Y, static_cast<std::size_t>(contents), loaded))
    return {CodecError::NoMemory};
  const auto size = static_cast<std::uint32_t>(contents);
  if (lread(platform, fh, loaded.hInfo.data() + loaded.offBits, size) != size)
    return {CodecError::Truncated};
  file.close();

  if (const CodecError error = DecompressRecord(platform, codec, loaded, size, options);
      error != CodecError::None)
    return {error, true};
  hBMPInfo = std::move(loaded);
  state.BMPOffBits = hBMPInfo.offBits;
  return {};
}

}  // namespace corvane
