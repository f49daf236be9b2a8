// decompress: compressed files to the 8-bit gray bitmaps the desktop
// program's Save As writes: its loader decodes the file, its bitmap writer
// writes it (or the same bytes go to standard output).
#include <optional>
#include <string>

#include "cli/coding_batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "cli/standard_output.h"
#include "imagefile/save_bmp.h"

namespace corvane::cli {
namespace {

// The bitmap the desktop program's Save As writes, to standard output or to
// an output left for the batch to publish.
Status SaveBitmap(Worker& worker, const CodingTask& task, const CodingRun& run,
                  const BMPIMGINFO& record, std::optional<Publication>& publication) {
  if (IsStandardStream(task.output)) {
    const BitmapFile bitmap = BitmapFileOf(record);
    if (bitmap.fault != BmpSaveFault::None)
      return Status::Failed(InputName(task.input), BmpSaveResult{bitmap.fault, {}}.text());
    if (!WriteOut(bitmap.header) || !WriteOut(bitmap.body))
      return Status::Failed(OutputName(task.output), TakeStandardOutputFailure());
    return {};
  }
  ReplacingFile file(worker.platform, task.output, ModeFor(run.policy));
  if (Status status = OpenOutput(task.input, run.policy, run.folders, file); !status.ok())
    return status;
  if (const BmpSaveResult written = WriteBitmapTo(file, record); !written)
    return written.fault == BmpSaveFault::WriteFailed
               ? OutputStatus(task.input, task.output, run.policy, written.output)
               : Status::Failed(InputName(task.input), written.text());
  publication = Publication{file.release(), task.input, task.output, run.policy};
  return {};
}

TaskResult DecompressOne(Worker& worker, const CodingTask& task, const CodingRun& run) {
  LoadedImage image;
  if (Status status = LoadTaskInput(worker, task, run, Accept::CompressedFiles, image);
      !status.ok())
    return FailedTask(std::move(status));
  std::optional<Publication> publication;
  if (Status status = SaveBitmap(worker, task, run, image.record, publication); !status.ok())
    return FailedTask(std::move(status));

  TaskResult result = CodedTask(task, image.record.Width, image.record.Height,
                                {BitmapFileOf(image.record).size(), image.head.fileBytes, false});
  result.publication = std::move(publication);
  return result;
}

}  // namespace

int RunDecompress(const Options& options) {
  return RunCoding(options, {FileKind::Compressed, ".wav", kBitmapExtension,
                             "no compressed files found", DecompressOne});
}

}  // namespace corvane::cli
