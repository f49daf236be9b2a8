// Opening an input and reading what its first bytes say before any image
// memory is taken: which kind of file it is, and the size its headers claim.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cli/status.h"
#include "imagefile/bmp_header.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvane::cli {

enum class FileKind { Bitmap, Compressed, Other };

struct FileHead {
  FileKind kind = FileKind::Other;
  std::uint64_t fileBytes = 0;
  // The image size the headers claim, 0 x 0 when they claim none that the
  // readers could accept; the readers judge everything else.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t headerSize = 0;  // bitmaps: the size of the info header in the file
};

// Bytes of a file ParseFileHead looks at.
inline constexpr std::size_t kHeadBytes = 26;

// `bytes` are the first bytes of a file of `fileBytes` bytes (fewer than
// kHeadBytes for a shorter file).
FileHead ParseFileHead(std::span<const std::uint8_t> bytes, std::uint64_t fileBytes);

// An input open for reading at its start. Standard input ("-") and other
// streams (FIFOs, pipes) are copied into memory first, since the readers look
// up a file's length and seek; only as much is read as the headers say the
// readers can use (nothing past the headers of an image over `maxPixels`),
// so an endless or huge stream is never read to its end.
class InputFile {
 public:
  // On failure `input` stays closed. The file's first bytes are read once,
  // here, and kept for the readers.
  static Status Open(Platform& platform, const std::string& path, std::uint64_t maxPixels,
                     InputFile& input);

  const FileHead& head() const { return head_; }
  // The file's first kBitmapHeadBytes, or all of a shorter file.
  std::span<const std::uint8_t> headBytes() const { return {headBytes_.data(), headLength_}; }
  FileHandle handle() const { return file_.handle(); }
  // Hands the file over to a reader that closes it; its position is at its
  // start.
  FileHandle release() { return file_.release(); }
  File take() { return std::move(file_); }

 private:
  File file_;
  FileHead head_;
  std::array<std::uint8_t, kBitmapHeadBytes> headBytes_{};
  std::size_t headLength_ = 0;
};

// The most of a compressed file after its header that a decoder of a
// `width` x `height` image can use: the tables, and no group longer than the
// image has pixels.
std::uint64_t UsableCompressedBytes(std::uint32_t width, std::uint32_t height);

// Refuses an image of more than maxPixels pixels, by its headers alone.
Status CheckPixelLimit(const std::string& path, const FileHead& head, std::uint64_t maxPixels);

// The kind of the file at `path`, by its first two bytes; Other when it
// cannot be read.
FileKind KindOfFile(const std::string& path);

// Whether the input at `path` gives the same bytes when read again: a
// regular file does, standard input, a FIFO or a pipe does not.
bool CanReadAgain(const std::string& path);

}  // namespace corvane::cli
