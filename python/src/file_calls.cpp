#include "file_calls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "bitmap_calls.h"
#include "byte_buffer.h"
#include "codec_calls.h"
#include "failure.h"
#include "imagefile/compressed.h"
#include "imagefile/save_bmp.h"
#include "output_file.h"

namespace corvane::python {
namespace {

struct Converted {
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::unique_ptr<Output> pending;  // when the caller publishes it
};

std::uint64_t FileBytes(const std::string& path) {
  std::error_code ignored;
  const auto bytes = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : bytes;
}

// Everything that can go wrong between reading and writing, raised once the
// GIL is back.
struct Trouble {
  BitmapLoad load;                      // reading a bitmap
  int openError = 0;                    // opening a compressed file
  CodecError codec = CodecError::None;  // reading a compressed file
  bool unreadable = false;              // a record whose pixels cannot be read
  CompressOutcome compress;
  BmpSaveFault bitmap = BmpSaveFault::None;
  WriteFailure write;
};

void Raise(const Trouble& trouble, const py::handle& source, const py::handle& target) {
  ThrowIfFailed(trouble.load, source);
  if (trouble.openError != 0)
    RaiseOSError(trouble.openError, std::strerror(trouble.openError), source);
  ThrowIfFailed(trouble.codec);
  if (trouble.unreadable) ThrowIfFailed(CodecError::BadImage);
  ThrowIfFailed(trouble.compress);
  if (trouble.bitmap != BmpSaveFault::None) throw Failure(BmpSaveResult{trouble.bitmap, {}}.text());
  if (trouble.write) RaiseWriteFailure(trouble.write, target);
}

void Compress(const std::string& source, const std::string& target,
              const CompressSettings& settings, bool overwrite, bool defer, Converted& done,
              Trouble& trouble) {
  PosixPlatform platform(kQuiet);
  BMPIMGINFO record;
  trouble.load = LoadBitmapFile(platform, source, settings.maxPixels, record);
  if (trouble.load.openError != 0 || !trouble.load.read) return;
  std::vector<std::uint8_t> converted;
  GrayImageView view;
  if (!GrayViewOf(record, converted, view)) {
    trouble.unreadable = true;
    return;
  }
  std::vector<std::uint8_t> file;
  trouble.compress = CompressView(view, settings, file);
  if (trouble.compress.error != CodecError::None || !trouble.compress.refusal.empty()) return;
  trouble.write = WriteWholeFile(target, overwrite, {file}, defer ? &done.pending : nullptr);
  done.bytesIn = FileBytes(source);
  done.bytesOut = file.size();
  done.width = record.Width;
  done.height = record.Height;
}

void Decompress(const std::string& source, const std::string& target, std::uint64_t maxPixels,
                bool overwrite, bool defer, Converted& done, Trouble& trouble) {
  PosixPlatform platform(kQuiet);
  errno = 0;
  const FileHandle fh = platform.openFile(source, FileMode::Read);
  if (fh == kNoFile) {
    trouble.openError = errno != 0 ? errno : EIO;
    return;
  }
  BMPIMGINFO record;
  DibLoadState state;
  CodecState codec;
  trouble.codec = ReadCompressedInfo(platform, fh, record, state, codec, maxPixels, {});
  if (trouble.codec != CodecError::None) return;
  const BitmapFile bitmap = BitmapFileOf(record);
  trouble.bitmap = bitmap.fault;
  if (bitmap.fault != BmpSaveFault::None) return;
  trouble.write = WriteWholeFile(target, overwrite, {bitmap.header, bitmap.body},
                                 defer ? &done.pending : nullptr);
  done.bytesIn = FileBytes(source);
  done.bytesOut = bitmap.size();
  done.width = record.Width;
  done.height = record.Height;
}

template <typename Work>
py::dict Convert(const py::object& source, const py::object& target, const py::object& publish,
                 Work work) {
  const std::string from = PathArgument(source, "source");
  const std::string to = PathArgument(target, "target");
  const bool now = FlagArgument(publish, "publish");
  Converted done;
  Trouble trouble;
  {
    py::gil_scoped_release released;
    work(from, to, !now, done, trouble);
  }
  Raise(trouble, source, target);
  py::dict report;
  report["bytes_in"] = done.bytesIn;
  report["bytes_out"] = done.bytesOut;
  report["width"] = done.width;
  report["height"] = done.height;
  if (done.pending) report["publication"] = Publication(std::move(done.pending), target);
  return report;
}

}  // namespace

py::dict CompressFile(const py::object& source, const py::object& target, const py::object& rate,
                      const py::object& optimize, const py::object& size, const py::object& bpp,
                      const py::object& maxPixels, const py::object& overwrite,
                      const py::object& publish) {
  const CompressSettings settings = ParseCompressSettings(rate, optimize, size, bpp, maxPixels);
  const bool replace = FlagArgument(overwrite, "overwrite");
  return Convert(source, target, publish,
                 [&](const std::string& from, const std::string& to, bool defer, Converted& done,
                     Trouble& trouble) {
                   Compress(from, to, settings, replace, defer, done, trouble);
                 });
}

py::dict DecompressFile(const py::object& source, const py::object& target,
                        const py::object& maxPixels, const py::object& overwrite,
                        const py::object& publish) {
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  const bool replace = FlagArgument(overwrite, "overwrite");
  return Convert(source, target, publish,
                 [&](const std::string& from, const std::string& to, bool defer, Converted& done,
                     Trouble& trouble) {
                   Decompress(from, to, limit, replace, defer, done, trouble);
                 });
}

void WriteFile(const py::object& path, const py::object& data, const py::object& overwrite) {
  const std::string to = PathArgument(path, "path");
  const ByteBuffer bytes(data, "data");
  const bool replace = FlagArgument(overwrite, "overwrite");
  WriteFailure failure;
  {
    py::gil_scoped_release released;
    failure = WriteWholeFile(to, replace, {bytes.bytes()});
  }
  if (failure) RaiseWriteFailure(failure, path);
}

}  // namespace corvane::python
