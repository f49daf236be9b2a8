/*
 * Turns compressed files into gray pixels and back, reads and writes bitmaps, and describes a file
 * of either kind. A call given a file sorts it by its first two bytes, then passes it to the codec
 * or the bitmap loader, with a memory platform made for that call alone. Outcomes go into the
 * caller's CallResult: bytes and facts about the image, or a reason with the bytes dropped.
 */
#include "calls.h"

#include <cstring>

#include "codec/factor.h"
#include "codec/format.h"
#include "driver/comp.h"
#include "imagefile/dib.h"
#include "imagefile/dib_view.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "memory_platform.h"
#include "optimize/optimize.h"

namespace corvane::web {
namespace {

// One thread, and the engine the build chose for the kernels it has.
constexpr CodecOptions kEngine{CodecEngine::CORVANE_WEB_ENGINE, 1, kDefaultMaxPixels};

// Changes the pixel limit alone; Compress passes kEngine as it stands and so keeps the default
// limit.
CodecOptions Limited(std::uint64_t maxPixels) {
  CodecOptions options = kEngine;
  options.maxPixels = maxPixels;
  return options;
}

// Where a file of the other kind is refused, the command-line tool says so in
// these words.
constexpr const char* kBitmapNotCompressed = "is a bitmap, not a compressed file";
constexpr const char* kCompressedNotBitmap = "is a compressed file, not a bitmap";
constexpr const char* kNeitherKind = "neither a bitmap nor a compressed image file";

// Lets the compressor write straight into a result's bytes. Each put adds at the end and returns
// false when the buffer cannot grow; the buffer is borrowed and must outlive the sink.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(ByteBuffer& bytes) : bytes_(bytes) {}
  bool put(std::span<const std::uint8_t> bytes) override { return bytes_.append(bytes); }

 private:
  ByteBuffer& bytes_;
};

// Returns false so that a bool function can record the reason and leave in one statement. Only the
// bytes are dropped; width, height or kind set before the failure stay.
bool Failed(CallResult& result, std::string_view reason) {
  result.reason = reason;
  result.data.clear();
  return false;
}

bool Failed(CallResult& result, CodecError error) {
  return Failed(result, CodecErrorText(error));
}

// One factor is widened first because two 16-bit values would be multiplied as signed int and
// could overflow; the largest product, 65535 x 65535 = 4294836225, still fits in 32 unsigned bits.
std::uint32_t PixelCount(std::uint16_t width, std::uint16_t height) {
  return std::uint32_t{width} * height;
}

// Decodes a file known to start with the marker into result.data.
bool DecodeCompressed(std::span<const std::uint8_t> file, std::uint64_t maxPixels,
                      CallResult& result) {
  SOFHEAD head;
  if (const CodecError error = ReadFileHeader(file, head, maxPixels); error != CodecError::None)
    return Failed(result, error);
  // Refused before the image the header claims is taken for it.
  if (file.size() < kFileOverheadBytes) return Failed(result, CodecError::Truncated);
  // One byte per pixel; the decoder writes directly into the result, so no second image is held.
  if (!result.data.resize(PixelCount(head.X, head.Y))) return Failed(result, CodecError::NoMemory);
  MemoryPlatform platform;
  CodecState state;
  const CodecError error =
      DecompressContents(platform, state, file.subspan(kSofHeadBytes), head.X, head.Y,
                         result.data.data(), head.X, &result.run, Limited(maxPixels));
  // The image's facts are filled in only past this point, so a failed decode leaves them
  // untouched, though the decoder was already given result.run.
  if (error != CodecError::None) return Failed(result, error);
  result.width = head.X;
  result.height = head.Y;
  result.kind = FileKind::Compressed;
  result.quanta = state.quanta;
  result.ratio = CompressionRatio(PixelCount(head.X, head.Y), result.run.codedBytes);
  return true;
}

// Reads a file known to start with "BM" into a record.
bool LoadBitmap(MemoryPlatform& platform, std::uint64_t maxPixels, BMPIMGINFO& record,
                CallResult& result) {
  DibLoadState state;
  const DibReadResult read = ReadDibBitmapInfo(platform, platform.openFile({}, FileMode::Read),
                                               record, state, maxPixels);
  if (!read) return Failed(result, read.text());
  result.width = record.Width;
  result.height = record.Height;
  result.kind = FileKind::Bitmap;
  return true;
}

// Reads the four bytes that follow the 14-byte file header, low byte first: 28 00 00 00 in hex
// gives 40. Building the value by shifts makes it independent of alignment and byte order. The
// file must hold at least 18 bytes.
std::uint32_t StoredHeaderSize(std::span<const std::uint8_t> file) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, file.data() + 14, sizeof bytes);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void DescribeBitmap(std::span<const std::uint8_t> file, std::uint64_t maxPixels,
                    CallResult& result) {
  MemoryPlatform platform(file);
  BMPIMGINFO record;
  if (!LoadBitmap(platform, maxPixels, record, result)) return;
  const auto view = ViewDib(record);
  if (!view) {
    Failed(result, CodecError::BadImage);
    return;
  }
  result.bitCount = view->bitCount;
  result.headerSize = StoredHeaderSize(file);  // a loaded bitmap has its whole file header
  result.paletteEntries = view->paletteEntries;
  // A bitmap that loads but is too large or otherwise unfit to compress is no failure: the text
  // goes to uncodable and the description stands.
  if (const CodecError error = CheckImageSize(view->width, view->height, maxPixels);
      error != CodecError::None)
    result.uncodable = CodecErrorText(error);
}

}  // namespace

// Looks at two bytes only, so a kind does not promise that the rest can be read. The marker is
// matched low byte first: a value of 0x1234 would be sought as 34 12.
FileKind KindOf(std::span<const std::uint8_t> file) {
  if (file.size() < 2) return FileKind::Other;
  if (file[0] == 'B' && file[1] == 'M') return FileKind::Bitmap;
  if (file[0] == (kSoiMarker & 0xFF) && file[1] == kSoiMarker >> 8) return FileKind::Compressed;
  return FileKind::Other;
}

void Decompress(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result) {
  switch (KindOf(file)) {
    case FileKind::Bitmap: Failed(result, kBitmapNotCompressed); return;
    case FileKind::Other: Failed(result, CodecError::NotCompressed); return;
    // The returned flag can be dropped, as a failure is already recorded in the result.
    case FileKind::Compressed: DecodeCompressed(file, maxPixels, result); return;
  }
}

void Compress(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int rate,
              bool optimize, CallResult& result) {
  // Has to come before width and height are cast to 16 bits below, where 65537 would turn into 1.
  if (const CodecError error = CheckImageSize(width, height); error != CodecError::None) {
    Failed(result, error);
    return;
  }
  if (rate < kMinRate || rate > kMaxRate) {
    Failed(result, CodecError::BadQuality);
    return;
  }
  MemoryPlatform platform;
  CodecState state;
  const GrayImageView image{pixels, width, static_cast<std::uint16_t>(width),
                            static_cast<std::uint16_t>(height)};
  const double quality = QualityForRate(static_cast<std::int16_t>(rate));
  // The sink appends, so result.data must be empty on entry, or the file would follow what was
  // there. A failure below discards whatever part was written.
  BufferSink sink(result.data);
  const CodecError error =
      optimize ? CompressOptimized(platform, state, image, quality, sink, &result.run)
               : CompressImage(platform, state, image, quality, sink, &result.run, kEngine);
  if (error != CodecError::None) {
    Failed(result, error);
    return;
  }
  result.width = image.width;
  result.height = image.height;
  result.kind = FileKind::Compressed;
  result.ratio = CompressionRatio(PixelCount(image.width, image.height), result.run.codedBytes);
}

void ReadBmp(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result) {
  switch (KindOf(file)) {
    case FileKind::Compressed: Failed(result, kCompressedNotBitmap); return;
    // Borrows the bitmap loader's own wording for a file that never reaches the loader.
    case FileKind::Other: Failed(result, DibReadResult{DibFault::NotBmp}.text()); return;
    case FileKind::Bitmap: break;
  }
  MemoryPlatform platform(file);
  BMPIMGINFO record;
  if (!LoadBitmap(platform, maxPixels, record, result)) return;
  if (!result.data.resize(PixelCount(record.Width, record.Height))) {
    Failed(result, CodecError::NoMemory);
    return;
  }
  if (!GrayLevels(record, result.data.data())) Failed(result, CodecError::BadImage);
}

void WriteBmp(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
              CallResult& result) {
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
    Failed(result, "a bitmap holds 1 to 65535 rows of 1 to 65535 pixels");
    return;
  }
  MemoryPlatform platform;
  BMPIMGINFO record;
  if (!NewGrayBitmap(platform, static_cast<std::uint16_t>(width),
                     static_cast<std::uint16_t>(height), 0, record)) {
    Failed(result, CodecError::NoMemory);
    return;
  }
  auto* rows = record.hInfo.as<std::uint8_t>() + record.offBits;
  const std::uint32_t stride = DibRowBytes(record.Width, 8);  // the padding stays zero
  // The input rows are packed while a bitmap's are padded to multiples of four bytes, so each is
  // copied apart: at width 5, row 2 goes from offset 10 to offset 16.
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(rows + std::size_t{row} * stride, pixels + std::size_t{row} * width, width);
  const BmpSaveResult saved = SaveDecompBMP(platform, {}, "image.bmp", record);
  if (!saved) {
    Failed(result, saved.text());
    return;
  }
  // Takes over the finished file without copying it; the result's former bytes go to the platform
  // and are freed with it.
  result.data.swap(platform.output());
  result.width = record.Width;
  result.height = record.Height;
  result.kind = FileKind::Bitmap;
}

void Info(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result) {
  switch (KindOf(file)) {
    case FileKind::Other: Failed(result, kNeitherKind); return;
    case FileKind::Bitmap: DescribeBitmap(file, maxPixels, result); return;
    case FileKind::Compressed:
      // Decodes the whole image just to describe it, since the ratio and quanta come out of
      // decoding; the pixels are then freed. A file with a sound header but a damaged body can
      // therefore fail here too.
      if (DecodeCompressed(file, maxPixels, result)) result.data.clear();
      return;
  }
}

}  // namespace corvane::web
