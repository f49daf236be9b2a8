#include "cli/input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "imagefile/bmp_layout.h"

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

std::string OpenFailure(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "is a folder";
  if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) return "permission denied";
  return "cannot be opened";
}

// Copies standard input to an anonymous file in memory, which the readers
// can seek in and which is gone with the process.
Status OpenStandardInput(Platform& platform, File& file) {
  File copy(platform, ::memfd_create("corvane-stdin", MFD_CLOEXEC));
  if (!copy) return Status::Failed(InputName("-"), "no room for a copy of standard input");
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    const auto count = static_cast<std::uint32_t>(got);
    if (got < 0 || platform.writeFile(copy.handle(), chunk.data(), count) != count)
      return Status::Failed(InputName("-"), "standard input could not be read");
  }
  file = std::move(copy);
  return {};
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

Status InputFile::Open(Platform& platform, const std::string& path, InputFile& input) {
  File file;
  if (path == "-") {
    if (Status status = OpenStandardInput(platform, file); !status.ok()) return status;
  } else {
    file = File(platform, platform.openFile(path, FileMode::Read));
    if (!file) return Status::Failed(InputName(path), OpenFailure(path));
  }
  const std::int64_t length = platform.seekFile(file.handle(), 0, SeekOrigin::End);
  std::array<std::uint8_t, kHeadBytes> bytes{};
  if (length < 0 || platform.seekFile(file.handle(), 0, SeekOrigin::Start) != 0)
    return Status::Failed(InputName(path), "cannot be read");
  const std::uint32_t got = platform.readFile(file.handle(), bytes.data(), kHeadBytes);
  if (platform.seekFile(file.handle(), 0, SeekOrigin::Start) != 0)
    return Status::Failed(InputName(path), "cannot be read");
  input.head_ = ParseFileHead({bytes.data(), got}, static_cast<std::uint64_t>(length));
  input.file_ = std::move(file);
  return {};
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

}  // namespace corvane::cli
