#include "cli/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "codec/format.h"
#include "imagefile/bmp_header.h"
#include "imagefile/bmp_layout.h"
#include "platform/retry.h"

namespace corvane::cli {
namespace {

using bmp::GetI32;
using bmp::GetU16;
using bmp::GetU32;

// A side the readers take, else 0.
std::uint32_t Side(std::int64_t stated) {
  const std::int64_t side = stated < 0 ? -stated : stated;
  return side >= 1 && side <= 0xFFFF ? static_cast<std::uint32_t>(side) : 0;
}

void ParseBitmapHead(std::span<const std::uint8_t> bytes, FileHead& head) {
  if (bytes.size() < kHeadBytes) return;
  const std::uint8_t* info = bytes.data() + bmp::kFileHeaderSize;
  head.headerSize = GetU32(info + bmp::kBiSize);
  const bool core = head.headerSize == bmp::kCoreHeaderSize;
  const std::int64_t width =
      core ? bmp::GetI16(info + bmp::kBcWidth) : GetI32(info + bmp::kBiWidth);
  const std::int64_t height =
      core ? bmp::GetI16(info + bmp::kBcHeight) : GetI32(info + bmp::kBiHeight);
  if (Side(width) != 0 && Side(height) != 0) {
    head.width = Side(width);
    head.height = Side(height);
  }
}

std::string SystemReason(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}

// Reads until `into` holds `size` bytes or the stream ends; false on a failed
// read (errno says why).
bool ReadUpTo(int fd, std::vector<std::uint8_t>& into, std::size_t size) {
  while (into.size() < size) {
    std::uint8_t chunk[1 << 16];
    const std::size_t want = std::min(sizeof chunk, size - into.size());
    const ssize_t got = RetryOnInterrupt([&] { return ::read(fd, chunk, want); });
    if (got < 0) return false;
    if (got == 0) return true;
    into.insert(into.end(), chunk, chunk + got);
  }
  return true;
}

// How much of a stream the readers can ever use, judged from its first bytes:
// final, or the number of head bytes needed to judge further.
struct Extent {
  std::uint64_t bytes = 0;
  bool final = true;
};

Extent BitmapExtent(std::span<const std::uint8_t> head, std::uint64_t maxPixels) {
  constexpr std::size_t kSizeEnd = bmp::kFileHeaderSize + 4;
  if (head.size() < kSizeEnd) return {kSizeEnd, false};
  const std::uint32_t biSize = GetU32(head.data() + bmp::kFileHeaderSize);
  if (!CheckHeaderSize(biSize)) return {head.size(), true};
  BmpHeaderBytes bytes;
  const std::size_t headerEnd = bmp::kFileHeaderSize + biSize;
  if (head.size() < headerEnd) return {headerEnd, false};
  std::copy_n(head.begin(), bmp::kFileHeaderSize, bytes.file.begin());
  std::copy_n(head.begin() + bmp::kFileHeaderSize, biSize, bytes.info.begin());
  if (MasksFollowHeader(bytes)) {
    if (head.size() < headerEnd + bmp::kMaskBytes) return {headerEnd + bmp::kMaskBytes, false};
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(headerEnd), bmp::kMaskBytes,
                bytes.info.begin() + bmp::kBiRedMask);
  }
  BmpLayout layout;
  if (!ParseBmpHeaders(bytes, UINT64_MAX, maxPixels, layout)) return {head.size(), true};
  return {std::uint64_t{layout.pixelOffset} + layout.imageBytes, true};
}

Extent StreamExtent(std::span<const std::uint8_t> head, std::uint64_t maxPixels) {
  const FileHead kind = ParseFileHead(head, head.size());
  if (kind.kind == FileKind::Bitmap) return BitmapExtent(head, maxPixels);
  if (kind.kind != FileKind::Compressed) return {head.size(), true};
  if (head.size() < kSofHeadBytes) return {kSofHeadBytes, false};
  if (std::uint64_t{kind.width} * kind.height > maxPixels) return {head.size(), true};
  return {kSofHeadBytes + UsableCompressedBytes(kind.width, kind.height), true};
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = RetryOnInterrupt([&] { return ::write(fd, data, size); });
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// The first bytes of a stream, as many as it takes to judge how much of it
// the readers can use; false on a failed read.
bool ReadHead(int from, std::uint64_t maxPixels, std::vector<std::uint8_t>& head, Extent& extent) {
  extent = {bmp::kFileHeaderSize + 4, false};
  while (!extent.final) {
    if (!ReadUpTo(from, head, static_cast<std::size_t>(extent.bytes))) return false;
    if (head.size() < extent.bytes) return true;  // the stream ended: all of it is here
    extent = StreamExtent(head, maxPixels);
  }
  return true;
}

// Copies as much of a stream (standard input, a pipe, a FIFO) as the readers
// can use into an anonymous file in memory, which they can seek in and which
// is gone with the process. The rest of the stream is never read.
Status CopyStream(Platform& platform, int from, const std::string& path, std::uint64_t maxPixels,
                  File& file) {
  const auto failed = [&](const char* what) {
    return Status::Failed(InputName(path), SystemReason(what, errno));
  };
  std::vector<std::uint8_t> buffer;
  Extent extent;
  if (!ReadHead(from, maxPixels, buffer, extent)) return failed("cannot read");
  File copy(platform, ::memfd_create("corvane-input", MFD_CLOEXEC));
  if (!copy) return failed("no room for a copy");
  std::uint64_t left = extent.final && extent.bytes > buffer.size() ? extent.bytes - buffer.size() : 0;
  while (!buffer.empty()) {
    if (!WriteAll(copy.handle(), buffer.data(), buffer.size())) return failed("no room for a copy");
    buffer.clear();
    if (!ReadUpTo(from, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20))))
      return failed("cannot read");
    left -= buffer.size();
  }
  if (::lseek(copy.handle(), 0, SEEK_SET) != 0) return failed("cannot read the copy");
  file = std::move(copy);
  return {};
}

// A named input: a regular file is read in place; anything else that gives
// bytes (a FIFO, a <(...) pipe, a terminal) is copied like standard input.
Status OpenNamed(Platform& platform, const std::string& path, std::uint64_t maxPixels, File& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Failed(InputName(path), SystemReason("cannot open", errno));
  File opened(platform, fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Status::Failed(InputName(path), SystemReason("cannot read", errno));
  if (S_ISDIR(info.st_mode)) return Status::Failed(InputName(path), "is a folder");
  if (S_ISREG(info.st_mode)) {
    file = std::move(opened);
    return {};
  }
  return CopyStream(platform, fd, path, maxPixels, file);
}

}  // namespace

FileHead ParseFileHead(std::span<const std::uint8_t> bytes, std::uint64_t fileBytes) {
  FileHead head;
  head.fileBytes = fileBytes;
  if (bytes.size() < 2) return head;
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    head.kind = FileKind::Bitmap;
    ParseBitmapHead(bytes, head);
  } else if (bytes[0] == 0xA0 && bytes[1] == 0xFF) {
    head.kind = FileKind::Compressed;
    if (bytes.size() >= 10) {  // Y at 6, X at 8
      head.height = GetU16(bytes.data() + 6);
      head.width = GetU16(bytes.data() + 8);
    }
  }
  return head;
}

Status InputFile::Open(Platform& platform, const std::string& path, std::uint64_t maxPixels,
                       InputFile& input) {
  File file;
  const Status opened = path == "-" ? CopyStream(platform, STDIN_FILENO, path, maxPixels, file)
                                    : OpenNamed(platform, path, maxPixels, file);
  if (!opened.ok()) return opened;
  struct stat info {};
  if (::fstat(file.handle(), &info) != 0)
    return Status::Failed(InputName(path), SystemReason("cannot read", errno));
  const auto length = static_cast<std::uint64_t>(info.st_size);
  // Positional, so the file stays at its start for the readers.
  const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kBitmapHeadBytes));
  input.headLength_ = platform.readFileAt(file.handle(), 0, input.headBytes_.data(), want);
  input.head_ = ParseFileHead(input.headBytes(), length);
  input.file_ = std::move(file);
  return {};
}

std::uint64_t UsableCompressedBytes(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  return kQuantSectionBytes + kGroupCount * (kCountSectionBytes + pixels);
}

Status CheckPixelLimit(const std::string& path, const FileHead& head, std::uint64_t maxPixels) {
  const std::uint64_t pixels = std::uint64_t{head.width} * head.height;
  if (pixels <= maxPixels) return {};
  return Status::Failed(InputName(path), "image of " + std::to_string(head.width) + " x " +
                                             std::to_string(head.height) +
                                             " pixels is over the limit of " +
                                             std::to_string(maxPixels) + " (--max-pixels)");
}

FileKind KindOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 2> bytes{};
  if (!in.read(bytes.data(), bytes.size())) return FileKind::Other;
  const std::array<std::uint8_t, 2> head = {static_cast<std::uint8_t>(bytes[0]),
                                            static_cast<std::uint8_t>(bytes[1])};
  return ParseFileHead(head, 2).kind;
}

bool CanReadAgain(const std::string& path) {
  struct stat info {};
  return path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace corvane::cli
