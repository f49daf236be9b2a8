// decompress: compressed files to the 8-bit gray bitmaps the desktop
// program's Save As writes: its loader decodes the file, its bitmap writer
// saves it (or the same bytes go to standard output).
#include <string>

#include "cli/coding_batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "imagefile/save_bmp.h"

namespace corvane::cli {
namespace {

Status SaveBitmap(Worker& worker, const CodingTask& task, const BMPIMGINFO& record) {
  if (IsStandardStream(task.output)) {
    const auto bytes = BitmapFileBytes(record);
    if (!bytes) return Status::Failed(InputName(task.input), "decoded image is not a whole bitmap");
    return WriteOutput(worker.platform, task.output, *bytes);
  }
  const BmpSaveResult saved = SaveDecompBMP(worker.platform, task.input, task.output, record);
  if (!saved) return Status::Failed(task.output, std::string(saved.text()));
  return {};
}

TaskResult DecompressOne(Worker& worker, const CodingTask& task, const Options& options) {
  LoadedImage image;
  if (Status status = LoadTaskInput(worker, task, options, Accept::CompressedFiles, image); !status.ok())
    return FailedTask(std::move(status));
  if (Status status = SaveBitmap(worker, task, image.record); !status.ok())
    return FailedTask(std::move(status));

  return CodedTask(task, image.record.Width, image.record.Height,
                   {BitmapFileSize(image.record), image.head.fileBytes, false});
}

}  // namespace

int RunDecompress(const Options& options) {
  return RunCoding(options, {FileKind::Compressed, kBitmapExtension, "no compressed files found",
                             DecompressOne});
}

}  // namespace corvane::cli
