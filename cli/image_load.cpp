/*
 * Turns an input file into pixels or compressed bytes in memory, and each failure on the way into
 * a Status that names the input. OpenImage goes first: it judges the file by its head and leaves
 * it open in the InputFile. ReadImage then hands that file on to a reader, while
 * ReadCompressedContents reads from it by position and leaves it where it is. GrayLevelsOf works
 * later, on a record already loaded.
 */
#include "cli/image_load.h"

#include <algorithm>
#include <string>

#include "driver/compressed.h"
#include "imagefile/gray.h"

namespace corvane::cli {

// The three codes for lack of memory become OutOfMemory, which keeps a shortage apart from a bad
// file; every other code becomes Failed.
Status CodecFailure(const std::string& path, CodecError error) {
  std::string reason(CodecErrorText(error));
  switch (error) {
    case CodecError::NoMemory:
    case CodecError::TransformNoMemory:
    case CodecError::CoderNoMemory: return Status::OutOfMemory(InputName(path), std::move(reason));
    default: return Status::Failed(InputName(path), std::move(reason));
  }
}

Status BitmapFailure(const std::string& path, const DibReadResult& read) {
  if (read.fault == DibFault::NoMemory) return Status::OutOfMemory(InputName(path), read.text());
  return Status::Failed(InputName(path), read.text());
}

std::string WrongKind(Accept accept, FileKind kind) {
  switch (accept) {
    case Accept::Bitmaps:
      if (kind == FileKind::Compressed) return "is a compressed file, not a bitmap";
      if (kind == FileKind::Other) return DibReadResult{DibFault::NotBmp}.text();
      return {};
    case Accept::CompressedFiles:
      if (kind == FileKind::Bitmap) return "is a bitmap, not a compressed file";
      if (kind == FileKind::Other) return std::string(CodecErrorText(CodecError::NotCompressed));
      return {};
    case Accept::Either:
      return kind == FileKind::Other ? "neither a bitmap nor a compressed image file" : "";
  }
  return {};
}

Status OpenImage(Platform& platform, const std::string& path, Accept accept,
                 std::uint64_t maxPixels, InputFile& input) {
  if (Status status = InputFile::Open(platform, path, maxPixels, input); !status.ok()) return status;
  if (const std::string wrong = WrongKind(accept, input.head().kind); !wrong.empty())
    return Status::Failed(InputName(path), wrong);
  // A head with a zero side counts as 0 pixels and passes here, so such a file is left to its
  // reader to judge.
  return CheckPixelLimit(path, input.head(), maxPixels);
}

Status ReadImage(Worker& worker, const std::string& path, InputFile& input, std::uint64_t maxPixels,
                 LoadedImage& image) {
  DibLoadState state;
  if (input.head().kind == FileKind::Bitmap) {
    const DibReadResult read =
        ReadDibBitmapInfo(worker.platform, input.release(), image.record, state, maxPixels);
    if (!read) return BitmapFailure(path, read);
  } else {
    // The limit goes into a copy, so the worker's own options stay as they were for its next file.
    CodecOptions codecOptions = worker.codecOptions;
    codecOptions.maxPixels = maxPixels;
    const CodecError error = ReadCompressedInfo(worker.platform, input.release(), image.record,
                                                state, worker.codec, codecOptions).error;
    if (error != CodecError::None) return CodecFailure(path, error);
  }
  // Read after release() above: the head stays in the InputFile when the file itself has been
  // handed on.
  image.head = input.head();
  return {};
}

Status LoadImage(Worker& worker, const std::string& path, Accept accept, std::uint64_t maxPixels,
                 LoadedImage& image) {
  InputFile input;
  if (Status status = OpenImage(worker.platform, path, accept, maxPixels, input); !status.ok())
    return status;
  return ReadImage(worker, path, input, maxPixels, image);
}

Status ReadCompressedContents(Platform& platform, const std::string& path, InputFile& input,
                              std::uint64_t maxPixels, SOFHEAD& head, MemoryBlock& contents) {
  if (const CodecError error = ReadFileHeader(input.headBytes(), head, maxPixels);
      error != CodecError::None)
    return CodecFailure(path, error);
  const std::uint64_t usable = UsableCompressedBytes(head.X, head.Y);
  // The third bound makes the cast to 32 bits lossless. If 5000 bytes follow the header and a
  // decoder could use 3000, then 3000 are read and the tail is ignored. The subtraction is
  // unsigned, so it counts on the header check above.
  const auto length = static_cast<std::uint32_t>(
      std::min({input.head().fileBytes - kSofHeadBytes, usable, std::uint64_t{UINT32_MAX}}));
  contents = MemoryBlock(platform, length);
  if (!contents) return CodecFailure(path, CodecError::NoMemory);
  if (platform.readFileAt(input.handle(), kSofHeadBytes, contents.data(), length) != length)
    return CodecFailure(path, CodecError::Truncated);
  return {};
}

Status GrayLevelsOf(Platform& platform, const std::string& path, const BMPIMGINFO& record,
                    MemoryBlock& converted, GrayImageView& view) {
  // The view owns nothing: it points into the record or into `converted`, so whichever holds the
  // pixels must outlive it.
  if (const auto plane = GrayLevelsInPlace(record)) {
    view = {plane->pixels, plane->stride, plane->width, plane->height};
    return {};
  }
  // One byte a pixel without row padding, which is why the stride below equals the width.
  converted = MemoryBlock(platform, std::size_t{record.Width} * record.Height);
  if (!converted) return Status::OutOfMemory(InputName(path));
  if (!GrayLevels(record, converted.as<std::uint8_t>()))
    return Status::Failed(InputName(path), "image cannot be read");
  view = {converted.as<std::uint8_t>(), record.Width, record.Width, record.Height};
  return {};
}

}  // namespace corvane::cli
