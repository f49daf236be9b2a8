/*
 * Runs one image compression into a file, or one decompression from memory, and shows the user how
 * it ended. On the way out, the codec pushes its sections through a sink into a ReplacingFile,
 * which is committed only after the codec has reported no error. Success puts the elapsed time,
 * sizes and ratio in the two panels; failure is turned into a message chosen by the CodecError.
 * Callers get just kCodecDone or kCodecFailed, so the detail of an error goes no further than that
 * message.
 */
#include "codec/comp.h"

#include <cstdio>

#include "platform/messages.h"

namespace corvane {
namespace {

// Sends the sections of a compression to a file that replaces szFileName once
// complete. The first section, the header, creates the file.
class CompressedFileSink : public ByteSink {
 public:
  CompressedFileSink(Platform& platform, const std::string& szFileName)
      : output_(platform, szFileName) {}

  bool put(std::span<const std::uint8_t> bytes) override {
    if (started_) return output_.write(bytes);
    // Set before the file is opened, so opening is tried once: after a failure, a further put
    // would go to write and leave cannotCreate_ as it is.
    started_ = true;
    const HeadResult head = OpenAndWriteHead(output_, bytes);
    cannotCreate_ = head == HeadResult::CannotCreate;
    return head == HeadResult::Written;
  }

  bool cannotCreate() const { return cannotCreate_; }
  bool commit() { return output_.commit(); }

 private:
  ReplacingFile output_;
  bool started_ = false;
  bool cannotCreate_ = false;
};

void showPlainError(Platform& platform, const char* text) {
  platform.showMessage(text, std::string(kErrorMessageTitle),
                       {MessageIcon::Stop, MessageModality::Application});
}

// The message for a failed compression, unless a stage has shown one already.
void showCompressFailure(Platform& platform, CodecError error, const CompressedFileSink& sink) {
  switch (error) {
    case CodecError::ImageTooSmall:
    case CodecError::ImageTooLarge: ShowImageSizeMessage(platform, error); return;
    case CodecError::NoMemory:
    case CodecError::CoderNoMemory: ErrorMessage(platform, kMemoryError); return;
    case CodecError::TransformNoMemory: return;
    case CodecError::OutputFailed:
      // OutputFailed covers opening, writing and committing; the sink tells the first apart, and
      // the other two share kCompressError.
      ErrorMessage(platform, sink.cannotCreate() ? kCannotOpenTarget : kCompressError);
      return;
    default: ErrorMessage(platform, kCompressError); return;
  }
}

// Has no output file to ask about, so every error without a case of its own ends in
// kDecompressError. TransformNoMemory stays silent, as for compression.
void showDecompressFailure(Platform& platform, CodecError error) {
  switch (error) {
    case CodecError::ImageTooSmall:
    case CodecError::ImageTooLarge: ShowImageSizeMessage(platform, error); return;
    case CodecError::NoMemory:
    case CodecError::CoderNoMemory: ErrorMessage(platform, kMemoryError); return;
    case CodecError::TransformNoMemory: return;
    default: ErrorMessage(platform, kDecompressError); return;
  }
}

}  // namespace

void DispInfo(Platform& platform, std::uint32_t cTime, std::uint32_t imgSize,
              std::uint32_t compSize) {
  // Unsigned 32-bit throughout: the clock wraps, and so may the sum.
  const std::uint32_t elapsed = static_cast<std::uint32_t>(platform.currentTimeMs() - cTime) / 10u;
  char text[100];
  std::snprintf(text, sizeof text, "Time=%ld/100 sec", static_cast<long>(elapsed));
  platform.setPanelText(Panel::Time, text);

  // Half the divisor is added to round to the nearest whole ratio: 27000 to 10000 gives 32000 /
  // 10000 = 3. An empty result shows 0 instead of dividing by zero.
  const std::uint32_t rounded = compSize == 0
      ? 0u
      : static_cast<std::uint32_t>(imgSize + compSize / 2u) / compSize;
  const auto ratio = static_cast<std::int16_t>(rounded);  // shown as a 16-bit number
  std::snprintf(text, sizeof text, "File Size = %ld, Com File Size = %ld, Comp. Ratio = %d : 1",
                static_cast<long>(imgSize), static_cast<long>(compSize), ratio);
  platform.setPanelText(Panel::File, text);
}

// Any error but ImageTooSmall reads as too large, so pass only the two size errors.
void ShowImageSizeMessage(Platform& platform, CodecError error) {
  showPlainError(platform, error == CodecError::ImageTooSmall
                               ? "The image must be at least 130 x 130 pixels!"
                               : "The image is too large!");
}

HeadResult OpenAndWriteHead(ReplacingFile& output, std::span<const std::uint8_t> header) {
  if (!output.open()) return HeadResult::CannotCreate;
  return output.write(header) ? HeadResult::Written : HeadResult::WriteFailed;
}

std::int16_t CompressImageToFile(Platform& platform, CodecState& state,
                                 const GrayImageView& image, double quality,
                                 const std::string& szFileName, std::uint64_t maxPixels) {
  CompressedFileSink sink(platform, szFileName);
  CodecRun run;
  CodecError error = CompressImage(platform, state, image, quality, sink, &run, maxPixels);
  // The commit is skipped after a codec error, and its own failure becomes OutputFailed, so both
  // take the failure path below.
  if (error == CodecError::None && !sink.commit()) error = CodecError::OutputFailed;
  if (error != CodecError::None) {
    showCompressFailure(platform, error, sink);
    return kCodecFailed;
  }
  DispInfo(platform, run.startTime, static_cast<std::uint32_t>(std::uint64_t{image.width} * image.height),
           run.codedBytes);
  return kCodecDone;
}

std::int16_t DecompressImageInPlace(Platform& platform, CodecState& state,
                                    std::span<const std::uint8_t> contents, std::uint16_t width,
                                    std::uint16_t height, std::uint8_t* pixels, std::size_t stride,
                                    std::uint64_t maxPixels) {
  CodecRun run;
  const CodecError error = DecompressContents(platform, state, contents, width, height, pixels,
                                              stride, &run, maxPixels);
  if (error != CodecError::None) {
    showDecompressFailure(platform, error);
    return kCodecFailed;
  }
  // Widened before multiplying: two 16-bit sides would multiply as int, which 50000 x 50000 =
  // 2500000000 overflows, though it fits the unsigned 32-bit result.
  DispInfo(platform, run.startTime, static_cast<std::uint32_t>(std::uint64_t{width} * height),
           run.codedBytes);
  return kCodecDone;
}

}  // namespace corvane
