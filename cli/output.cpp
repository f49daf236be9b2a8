#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "imagefile/bmp_layout.h"
#include "imagefile/dib_view.h"
#include "platform/replacing_file.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

bool WriteStandardOutput(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

Status PrepareTarget(const std::string& input, const std::string& target, bool force) {
  if (IsStandardStream(target)) return {};
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) {
    if (!IsStandardStream(input) && SameFile(input, target))
      return Status::Failed(target, "output would replace its own input");
    if (fs::is_directory(target, error)) return Status::Failed(target, "is a folder");
    if (!force) return Status::Failed(target, "already exists (use --force to replace it)");
  }
  const fs::path folder = fs::path(target).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error) &&
      !fs::create_directories(folder, error) && !fs::is_directory(folder, error))
    return Status::Failed(target, "its folder cannot be created");
  return {};
}

Status WriteOutput(Platform& platform, const std::string& target,
                   std::span<const std::uint8_t> bytes) {
  if (IsStandardStream(target)) {
    if (!WriteStandardOutput(bytes))
      return Status::Failed(OutputName(target), "cannot write standard output");
    return {};
  }
  ReplacingFile file(platform, target);
  if (!file.open()) return Status::Failed(target, "cannot create the output file");
  if (!file.write(bytes) || !file.commit())
    return Status::Failed(target, "cannot write the output file");
  return {};
}

std::optional<std::vector<std::uint8_t>> BitmapFileBytes(const BMPIMGINFO& record) {
  const auto view = ViewDib(record);
  if (!view) return std::nullopt;
  const std::uint64_t body = std::uint64_t{view->pixelOffset} + view->imageBytes;
  if (bmp::kFileHeaderSize + body > UINT32_MAX) return std::nullopt;
  std::vector<std::uint8_t> bytes(bmp::kFileHeaderSize + body);
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
  if (record.hFileHeader.size() >= bmp::kFileHeaderSize) {
    const auto* held = record.hFileHeader.as<const std::uint8_t>();
    reserved1 = bmp::GetU16(held + bmp::kBfReserved1);
    reserved2 = bmp::GetU16(held + bmp::kBfReserved2);
  }
  bmp::PutFileHeader(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                     bmp::kFileHeaderSize + record.offBits, reserved1, reserved2);
  std::copy(view->header, view->header + body, bytes.begin() + bmp::kFileHeaderSize);
  return bytes;
}

std::uint64_t BitmapFileSize(const BMPIMGINFO& record) {
  const auto view = ViewDib(record);
  return view ? bmp::kFileHeaderSize + std::uint64_t{view->pixelOffset} + view->imageBytes : 0;
}

}  // namespace corvane::cli
