/*
 * Converts one file into another and reports trouble as data. ConvertFile begins the output, then
 * Compress or Decompress reads the source, codes it in memory and finishes that output. A step
 * that fails records its cause in the Trouble and returns, so later steps never run and the output
 * is not finished. OutcomeOf then reduces the Trouble, or a later publishing failure, to one
 * status and reason.
 */
#include "file_conversion.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "failure.h"
#include "driver/compressed.h"
#include "module_platform.h"

namespace corvane::python {
namespace {

// Gives 0 when the size cannot be read. It is asked for after the conversion, so a source removed
// meanwhile is reported with 0 bytes but does not fail.
std::uint64_t FileBytes(const std::string& path) {
  std::error_code ignored;
  const auto bytes = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : bytes;
}

// "No such file or directory" reads "no such file or directory" after a name.
std::string SystemReason(int code) {
  std::string reason = std::strerror(code);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

void Compress(const std::string& source, BegunOutput& output, const Conversion& conversion,
              bool defer, Converted& done, Trouble& trouble) {
  ModulePlatform platform;
  BMPIMGINFO record;
  trouble.load = LoadBitmapFile(platform, source, conversion.settings.maxPixels, record);
  if (trouble.load.openError != 0 || !trouble.load.read) return;
  std::vector<std::uint8_t> converted;
  GrayImageView view;
  if (!GrayViewOf(record, converted, view)) {
    trouble.unreadable = true;
    return;
  }
  std::vector<std::uint8_t> file;
  trouble.compress = CompressView(view, conversion.settings, file);
  if (trouble.compress.error != CodecError::None || !trouble.compress.refusal.empty()) return;
  // A null pointer asks for publishing at once. The figures below are filled in even when this
  // fails, whereas the earlier returns leave them at 0.
  trouble.write = output.finish({file}, defer ? &done.pending : nullptr);
  done.bytesIn = FileBytes(source);
  done.bytesOut = file.size();
  done.width = record.Width;
  done.height = record.Height;
}

void Decompress(const std::string& source, BegunOutput& output, const Conversion& conversion,
                bool defer, Converted& done, Trouble& trouble) {
  ModulePlatform platform;
  // Cleared so that a value left by an earlier call is not taken for this one's. If opening fails
  // without setting errno, EIO stands in, since an openError of 0 would read as no trouble in
  // OutcomeOf.
  errno = 0;
  const FileHandle fh = platform.openFile(source, FileMode::Read);
  if (fh == kNoFile) {
    trouble.openError = errno != 0 ? errno : EIO;
    return;
  }
  BMPIMGINFO record;
  DibLoadState state;
  CodecState codec;
  CodecOptions options;  // the streamed engine, as the other tools decode
  options.maxPixels = conversion.settings.maxPixels;
  trouble.codec = ReadCompressedInfo(platform, fh, record, state, codec, options).error;
  if (trouble.codec != CodecError::None) return;
  const BitmapFile bitmap = BitmapFileOf(record);
  trouble.bitmap = bitmap.fault;
  if (bitmap.fault != BmpSaveFault::None) return;
  // Header and body go in as separate pieces, so they need not be joined in another buffer first.
  trouble.write = output.finish({bitmap.header, bitmap.body}, defer ? &done.pending : nullptr);
  done.bytesIn = FileBytes(source);
  done.bytesOut = bitmap.size();
  done.width = record.Width;
  done.height = record.Height;
}

}  // namespace

void ConvertFile(const std::string& source, const std::string& target,
                 const Conversion& conversion, bool defer, Converted& done, Trouble& trouble) {
  BegunOutput output(target, conversion.overwrite);
  trouble.write = output.failure();
  // The source has not been opened yet, so a refused target hides whatever may be wrong with the
  // source.
  if (trouble.write) return;
  if (conversion.direction == Direction::Compress)
    Compress(source, output, conversion, defer, done, trouble);
  else
    Decompress(source, output, conversion, defer, done, trouble);
}

FileOutcome OutcomeOf(const WriteFailure& failure) {
  if (!failure) return {};
  // An output another writer made first is skipped, as one found there is.
  if (failure.code == EEXIST) return {FileStatus::Skipped, "already exists"};
  return {FileStatus::Failed, failure.reason};
}

FileOutcome OutcomeOf(const Trouble& trouble) {
  const auto failed = [](std::string reason) { return FileOutcome{FileStatus::Failed, reason}; };
  // Goes through the other overload, so that EEXIST becomes Skipped and not Failed.
  if (trouble.write) return OutcomeOf(trouble.write);
  if (trouble.load.openError != 0) return failed(SystemReason(trouble.load.openError));
  // Decompress never fills `load`, so this test relies on a default BitmapLoad counting as read
  // without fault.
  if (!trouble.load.read) return failed(trouble.load.read.text());
  if (trouble.openError != 0) return failed(SystemReason(trouble.openError));
  if (trouble.codec != CodecError::None) return failed(std::string(CodecErrorText(trouble.codec)));
  if (trouble.unreadable) return failed(std::string(CodecErrorText(CodecError::BadImage)));
  if (trouble.compress.error != CodecError::None)
    return failed(std::string(CodecErrorText(trouble.compress.error)));
  if (!trouble.compress.refusal.empty()) return failed(trouble.compress.refusal);
  if (trouble.bitmap != BmpSaveFault::None) return failed(BmpSaveResult{trouble.bitmap, {}}.text());
  // The default outcome is Written with no reason. For a deferred output it means complete, not
  // yet published.
  return {};
}

}  // namespace corvane::python
