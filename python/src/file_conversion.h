// Converting one file into another without the GIL: the output is begun
// first, so a target that may not be written is refused before anything is
// read or coded; then the input is read, coded and written, and the output
// published or left for a publisher. What went wrong is kept as data, for
// the batch to report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bitmap_calls.h"
#include "codec_calls.h"
#include "imagefile/save_bmp.h"
#include "output_file.h"

namespace corvane::python {

struct Converted {
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::unique_ptr<Output> pending;  // complete but not yet named, when deferred
};

struct Trouble {
  BitmapLoad load;                      // reading a bitmap
  int openError = 0;                    // opening a compressed file
  CodecError codec = CodecError::None;  // reading a compressed file
  bool unreadable = false;              // a record whose pixels cannot be read
  CompressOutcome compress;
  BmpSaveFault bitmap = BmpSaveFault::None;
  WriteFailure write;
};

enum class Direction { Compress, Decompress };

// How a conversion goes: the direction, its settings (compress only: rate,
// encoder, size target; max pixels for both), and whether an existing
// target is replaced.
struct Conversion {
  Direction direction = Direction::Compress;
  CompressSettings settings;
  bool overwrite = false;
};

// With `defer`, the output is left in `done.pending` instead of published.
void ConvertFile(const std::string& source, const std::string& target,
                 const Conversion& conversion, bool defer, Converted& done, Trouble& trouble);

// What went wrong, as a batch reports it.
enum class FileStatus { Written, Skipped, Failed };
struct FileOutcome {
  FileStatus status = FileStatus::Written;
  std::string reason;  // for Skipped and Failed
};
FileOutcome OutcomeOf(const Trouble& trouble);
FileOutcome OutcomeOf(const WriteFailure& failure);

}  // namespace corvane::python
