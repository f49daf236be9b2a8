// compress: bitmaps to compressed files, coded exactly as the desktop
// program's Save As codes them: the same reader, the same gray levels, the
// same factor-to-quality rule, so the same bytes.
#include <optional>
#include <string>
#include <vector>

#include "cli/coding_batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"

namespace corvane::cli {
namespace {

// --size and --bpp: the largest file that fits. A request the image cannot
// meet writes nothing; one above the finest file writes that file and says so.
Status CompressToTarget(Worker& worker, const CodingTask& task, const Options& options,
                        const GrayImageView& view, ByteSink& sink, CodecRun& run) {
  const std::uint64_t maxBytes =
      options.sizeBytes ? *options.sizeBytes
                        : BytesForBitsPerPixel(*options.bitsPerPixel, view.width, view.height);
  const SizedFile sized =
      CompressToSize(worker.platform, worker.codec, view, maxBytes,
                     options.optimize ? SizeEncoder::Optimizing : SizeEncoder::Plain, sink,
                     &run, worker.codecOptions);
  if (sized.error != CodecError::None) return CodecFailure(task.input, sized.error);
  if (sized.verdict == SizeVerdict::BelowOverhead || sized.verdict == SizeVerdict::BelowSmallest)
    return Status::Failed(InputName(task.input), SizeVerdictText(sized, maxBytes));
  if (sized.verdict == SizeVerdict::Short && options.verbosity != Verbosity::Quiet)
    ReportNote(InputName(task.input), SizeVerdictText(sized, maxBytes));
  return {};
}

Status CompressLoaded(Worker& worker, const CodingTask& task, const Options& options,
                      const BMPIMGINFO& record, std::vector<std::uint8_t>& file, CodecRun& run) {
  // The size first, so that nothing is converted for an image the codec refuses.
  if (const CodecError error = CheckImageSize(record.Width, record.Height, options.maxPixels);
      error != CodecError::None)
    return CodecFailure(task.input, error);
  MemoryBlock converted;
  GrayImageView view;
  if (Status status = GrayLevelsOf(worker.platform, task.input, record, converted, view);
      !status.ok())
    return status;
  VectorSink sink(file);
  if (options.sizeBytes || options.bitsPerPixel)
    return CompressToTarget(worker, task, options, view, sink, run);
  const double quality = QualityForRate(options.rate);
  const CodecError error =
      options.optimize
          ? CompressOptimized(worker.platform, worker.codec, view, quality, sink, &run,
                              worker.codecOptions)
          : CompressImage(worker.platform, worker.codec, view, quality, sink, &run,
                          worker.codecOptions);
  if (error != CodecError::None) return CodecFailure(task.input, error);
  return {};
}

TaskResult CompressOne(Worker& worker, const CodingTask& task, const CodingRun& run) {
  LoadedImage image;
  if (Status status = LoadTaskInput(worker, task, run, Accept::Bitmaps, image); !status.ok())
    return FailedTask(std::move(status));
  std::vector<std::uint8_t> file;
  CodecRun coded;
  if (Status status = CompressLoaded(worker, task, run.options, image.record, file, coded);
      !status.ok())
    return FailedTask(std::move(status));
  std::optional<Publication> publication;
  if (Status status =
          WriteOutput(worker.platform, task.input, task.output, run.policy, run.folders, file,
                      publication);
      !status.ok())
    return FailedTask(std::move(status));

  TaskResult result = CodedTask(task, image.record.Width, image.record.Height,
                                {image.head.fileBytes, file.size(), true});
  result.publication = std::move(publication);
  if (coded.edgePixelsAdjusted != 0)
    result.detail +=
        ", edge pixels adjusted to avoid overflow: " + std::to_string(coded.edgePixelsAdjusted);
  return result;
}

}  // namespace

int RunCompress(const Options& options) {
  return RunCoding(options, {FileKind::Bitmap, ".bmp", kCompressedExtension, "no bitmaps found",
                             CompressOne});
}

}  // namespace corvane::cli
