// decompress: compressed files to the 8-bit gray bitmaps the desktop
// program's Save As writes: the same decoder, the same bitmap bytes (or the
// same bytes to standard output).
#include <memory>
#include <optional>
#include <string>

#include "cli/coding_batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "cli/standard_output.h"
#include "imagefile/bitmap_rows.h"
#include "imagefile/save_bmp.h"

namespace corvane::cli {
namespace {

// Decoded rows written at their places in the bitmap as the synthesis
// finishes them, so that the image is never in memory whole; the compressed
// file, small beside it, is read whole. The output is left for the batch to
// publish.
Status DecompressToFile(Worker& worker, const CodingTask& task, const CodingRun& run,
                        InputFile& input, SOFHEAD& head, std::optional<Publication>& publication) {
  MemoryBlock contents;
  if (Status status = ReadCompressedContents(worker.platform, task.input, input,
                                             run.options.maxPixels, head, contents);
      !status.ok())
    return status;
  ReplacingFile file(worker.platform, task.output, ModeFor(run.policy));
  if (Status status = OpenOutput(task.input, run.policy, run.folders, file); !status.ok())
    return status;
  std::unique_ptr<BitmapRowWriter> rows;
  if (!BitmapRowWriter::Begin(worker.platform, file.output(), head.X, head.Y, rows))
    return OutputStatus(task.input, task.output, run.policy, file.error());
  const CodecError error = DecompressContents(
      worker.platform, worker.codec, {contents.as<const std::uint8_t>(), contents.size()}, head.X,
      head.Y, *rows, nullptr, worker.codecOptions);
  if (error == CodecError::RowsNotStored)
    return rows->outOfMemory() ? CodecFailure(task.input, CodecError::NoMemory)
                               : OutputStatus(task.input, task.output, run.policy, file.error());
  if (error != CodecError::None) return CodecFailure(task.input, error);
  publication = Publication{file.release(), task.input, task.output, run.policy};
  return {};
}

// Standard output gets the bitmap only once it is complete: the image is
// decoded whole, as the desktop program's loader decodes it.
Status DecompressToStandardOutput(Worker& worker, const CodingTask& task, const CodingRun& run,
                                  InputFile& input) {
  LoadedImage image;
  if (Status status = ReadImage(worker, task.input, input, run.options.maxPixels, image);
      !status.ok())
    return status;
  const BitmapFile bitmap = BitmapFileOf(image.record);
  if (bitmap.fault != BmpSaveFault::None)
    return Status::Failed(InputName(task.input), BmpSaveResult{bitmap.fault, {}}.text());
  if (!WriteOut(bitmap.header) || !WriteOut(bitmap.body))
    return Status::Failed(OutputName(task.output), TakeStandardOutputFailure());
  return {};
}

TaskResult DecompressOne(Worker& worker, const CodingTask& task, const CodingRun& run) {
  InputFile input;
  if (Status status = OpenTaskInput(worker, task, run, Accept::CompressedFiles, input);
      !status.ok())
    return FailedTask(std::move(status));
  const std::uint64_t fileBytes = input.head().fileBytes;
  SOFHEAD head;
  std::optional<Publication> publication;
  if (IsStandardStream(task.output)) {
    if (Status status = DecompressToStandardOutput(worker, task, run, input); !status.ok())
      return FailedTask(std::move(status));
    head.X = static_cast<std::uint16_t>(input.head().width);
    head.Y = static_cast<std::uint16_t>(input.head().height);
  } else if (Status status = DecompressToFile(worker, task, run, input, head, publication);
             !status.ok()) {
    return FailedTask(std::move(status));
  }
  const std::uint64_t bitmapBytes = kGrayFileOffBits + std::uint64_t{DibRowBytes(head.X, 8)} * head.Y;
  TaskResult result = CodedTask(task, head.X, head.Y, {bitmapBytes, fileBytes, false});
  result.publication = std::move(publication);
  return result;
}

}  // namespace

int RunDecompress(const Options& options) {
  return RunCoding(options, {FileKind::Compressed, ".wav", kBitmapExtension,
                             "no compressed files found", DecompressOne});
}

}  // namespace corvane::cli
