/*
 * Compresses a picture into a file and decompresses loaded contents in place, then reports the
 * time and sizes in the status panels. A compression runs from BMPCompress through CompressRecord,
 * which obtains gray levels, to CompressImageToFile, where the codec pushes its sections into a
 * sink that must be committed before success is reported. Decompression runs from
 * DecompressRecord, which checks the buffer, to DecompressImageInPlace. Compression failures are
 * shown to the user here, while decompression failures go back to the caller to be shown.
 */
#include "driver/comp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/failure_messages.h"
#include "imagefile/gray.h"
#include "platform/memory_block.h"
#include "platform/messages.h"

namespace corvane {
namespace {

// Sends the sections of a compression to a file that replaces szFileName once
// complete. The first section, the header, creates the file.
class CompressedFileSink : public ByteSink {
 public:
  CompressedFileSink(Platform& platform, const std::string& szFileName)
      : output_(platform, szFileName) {}

  // The flag is set before the attempt, so a later put never tries to create the file a second
  // time.
  bool put(std::span<const std::uint8_t> bytes) override {
    if (started_) return output_.write(bytes);
    started_ = true;
    const HeadResult head = OpenAndWriteHead(output_, bytes);
    // A bool cannot say which step failed, so the cause is kept here for outputError.
    cannotCreate_ = head == HeadResult::CannotCreate;
    return head == HeadResult::Written;
  }

  // Tells a file that could not be created from one that could not be written.
  CodecError outputError() const {
    return cannotCreate_ ? CodecError::CannotCreateOutput : CodecError::OutputFailed;
  }
  // Why, as the system said.
  const OutputError& systemError() const { return output_.error(); }
  bool commit() { return output_.commit(); }

 private:
  ReplacingFile output_;
  bool started_ = false;
  bool cannotCreate_ = false;
};

// Widened before multiplying, as two 16-bit values would otherwise be multiplied as signed int and
// could overflow. The largest product, 65535 x 65535 = 4294836225, still fits the 32-bit result.
std::uint32_t PixelCount(std::uint16_t width, std::uint16_t height) {
  return static_cast<std::uint32_t>(std::uint64_t{width} * height);
}

// The stride comes before the width in the view's field order.
GrayImageView ViewOf(const GrayPlane& plane) {
  return {plane.pixels, plane.stride, plane.width, plane.height};
}

// The bytes between a row's last pixel and the next row: still compressed
// contents after decompressing in place, so they are cleared.
void ClearRowPadding(std::uint8_t* pixels, std::uint16_t width, std::uint16_t height,
                     std::size_t stride) {
  // Needs stride >= width, or the unsigned difference wraps. A row of 130 pixels padded to 132
  // bytes has its last 2 bytes cleared.
  for (std::size_t row = 0; row < height; ++row)
    std::memset(pixels + row * stride + width, 0, stride - width);
}

}  // namespace

// Adding half the divisor rounds to nearest: 1050 to 300 gives (1050 + 150) / 300 = 4, while 1000
// to 300 gives 1150 / 300 = 3.
std::uint32_t CompressionRatio(std::uint32_t imgSize, std::uint32_t compSize) {
  if (compSize == 0) return 0;
  // The sum needs 33 bits; the quotient never exceeds imgSize.
  return static_cast<std::uint32_t>((std::uint64_t{imgSize} + compSize / 2u) / compSize);
}

// The unsigned difference survives one wrap of the clock: a start at 4294967000 and a reading of
// 704 give 1000 ms, shown as 100/100 sec.
void DispInfo(Platform& platform, std::uint32_t cTime, std::uint32_t imgSize,
              std::uint32_t compSize) {
  // Unsigned 32-bit throughout: the clock wraps, and so may the sum.
  const std::uint32_t elapsed = static_cast<std::uint32_t>(platform.currentTimeMs() - cTime) / 10u;
  // Room enough for both lines: the longer has 50 characters of fixed text and three numbers made
  // from 32-bit values.
  char text[100];
  std::snprintf(text, sizeof text, "Time=%ld/100 sec", static_cast<long>(elapsed));
  platform.setPanelText(Panel::Time, text);

  std::snprintf(text, sizeof text, "File Size = %ld, Com File Size = %ld, Comp. Ratio = %lu : 1",
                static_cast<long>(imgSize), static_cast<long>(compSize),
                static_cast<unsigned long>(CompressionRatio(imgSize, compSize)));
  platform.setPanelText(Panel::File, text);
}

// Opening and writing are reported apart because they lead to different messages. Nothing is
// committed here, even when the header is written.
HeadResult OpenAndWriteHead(ReplacingFile& output, std::span<const std::uint8_t> header) {
  if (!output.open()) return HeadResult::CannotCreate;
  return output.write(header) ? HeadResult::Written : HeadResult::WriteFailed;
}

CodecError CompressImageToFile(Platform& platform, CodecState& state, const GrayImageView& image,
                               double quality, const std::string& szFileName,
                               const CodecOptions& options) {
  CompressedFileSink sink(platform, szFileName);
  CodecRun run;
  CodecError error = CompressImage(platform, state, image, quality, sink, &run, options);
  // The codec knows only that its sink refused bytes; the sink knows whether creating the file was
  // what failed.
  if (error == CodecError::OutputFailed) error = sink.outputError();
  // Commit only after the codec has succeeded, so an incomplete file never takes the target's
  // name. A failed commit becomes an output failure and must be found before the test below.
  if (error == CodecError::None && !sink.commit()) error = CodecError::OutputFailed;
  if (error == CodecError::CannotCreateOutput || error == CodecError::OutputFailed) {
    ShowOutputFailure(platform, szFileName, sink.systemError());
    return error;
  }
  if (error != CodecError::None) {
    ShowCodecFailure(platform, error, kCompressError);
    return error;
  }
  // Reported after the commit, so the elapsed time includes it and no report appears for a file
  // that was not put in place.
  DispInfo(platform, run.startTime, PixelCount(image.width, image.height), run.codedBytes);
  return CodecError::None;
}

CodecError DecompressImageInPlace(Platform& platform, CodecState& state,
                                  std::span<const std::uint8_t> contents, std::uint16_t width,
                                  std::uint16_t height, std::uint8_t* pixels, std::size_t stride,
                                  const CodecOptions& options) {
  CodecRun run;
  const CodecError error = DecompressContents(platform, state, contents, width, height, pixels,
                                              stride, &run, options);
  if (error == CodecError::None)
    DispInfo(platform, run.startTime, PixelCount(width, height), run.codedBytes);
  return error;
}

CodecError CompressRecord(Platform& platform, CodecState& state, const BMPIMGINFO& hBMPInfo,
                          double quality, const std::string& szFileName,
                          const CodecOptions& options) {
  // Checked first, so a picture outside the size limits costs no conversion or memory.
  if (const CodecError error = CheckImageSize(hBMPInfo.Width, hBMPInfo.Height, options.maxPixels);
      error != CodecError::None) {
    ShowCodecFailure(platform, error, kCompressError);
    return error;
  }
  if (const auto plane = GrayLevelsInPlace(hBMPInfo))
    return CompressImageToFile(platform, state, ViewOf(*plane), quality, szFileName, options);

  // Other depths and palettes: their gray levels, as the picture shows them.
  const GrayLevelReader reader(hBMPInfo);
  if (!reader) {
    ShowCodecFailure(platform, CodecError::BadImage, kCompressError);
    return CodecError::BadImage;
  }
  // One byte per pixel with no row padding, which is why the view below passes the width as its
  // stride too. The block must outlive the compression, since the view points into it.
  MemoryBlock levels(platform, std::size_t{reader.width()} * reader.height());
  if (!levels) {
    ShowCodecFailure(platform, CodecError::NoMemory, kCompressError);
    return CodecError::NoMemory;
  }
  auto* row = levels.as<std::uint8_t>();
  for (std::uint32_t r = 0; r < reader.height(); ++r, row += reader.width()) reader.readRow(r, row);
  const GrayImageView view{levels.as<std::uint8_t>(), reader.width(), reader.width(), reader.height()};
  return CompressImageToFile(platform, state, view, quality, szFileName, options);
}

// The reason is dropped here; CompressRecord has already had any failure shown.
std::int16_t BMPCompress(Platform& platform, CodecState& state, const BMPIMGINFO& hBMPInfo,
                         double quality, const std::string& szFileName,
                         const CodecOptions& options) {
  return CompressRecord(platform, state, hBMPInfo, quality, szFileName, options) ==
                 CodecError::None
             ? kCodecDone
             : kCodecFailed;
}

CodecError DecompressRecord(Platform& platform, CodecState& state, BMPIMGINFO& hBMPInfo,
                            std::uint32_t FileSize, const CodecOptions& options) {
  std::uint8_t* pixels = hBMPInfo.hInfo.data() == nullptr
                             ? nullptr
                             : reinterpret_cast<std::uint8_t*>(hBMPInfo.hInfo.data()) + hBMPInfo.offBits;
  const std::size_t stride = DibRowBytes(hBMPInfo.Width, 8);
  const std::uint64_t rows = std::uint64_t{stride} * hBMPInfo.Height;
  // Tested before subtracting, as an offset beyond the block would wrap to a huge room.
  const std::size_t room = hBMPInfo.hInfo.size() > hBMPInfo.offBits
                               ? hBMPInfo.hInfo.size() - hBMPInfo.offBits
                               : 0;
  if (pixels == nullptr || rows > room) return CodecError::BadImage;
  // Input and output start at the same address. FileSize is capped at the room, so the decoder is
  // never handed bytes beyond the block.
  const std::span<const std::uint8_t> contents(pixels, std::min<std::size_t>(FileSize, room));
  const CodecError error = DecompressImageInPlace(platform, state, contents, hBMPInfo.Width,
                                                  hBMPInfo.Height, pixels, stride, options);
  // Only after success: until decoding ends the padding may hold compressed bytes still to be
  // read, and after a failure the record must stay as it was.
  if (error == CodecError::None) ClearRowPadding(pixels, hBMPInfo.Width, hBMPInfo.Height, stride);
  return error;
}

}  // namespace corvane
