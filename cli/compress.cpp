// compress: bitmaps to compressed files, coded exactly as the desktop
// program's Save As codes them: the same reader, the same gray levels, the
// same factor-to-quality rule, so the same bytes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/coding_batch.h"
#include "cli/commands.h"
#include "cli/image_load.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "imagefile/bitmap_rows.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"

namespace corvane::cli {
namespace {

// --size and --bpp: the largest file that fits. A request the image cannot
// meet writes nothing; one it cannot come close to (above the finest file, or
// where the sizes jump past it) writes the closest file under it and says so.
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
  const bool shortOfRequest =
      sized.verdict == SizeVerdict::Short || sized.verdict == SizeVerdict::Nearest;
  if (shortOfRequest && options.verbosity != Verbosity::Quiet)
    ReportNote(InputName(task.input), SizeVerdictText(sized, maxBytes));
  return {};
}

TaskResult WithEdgeNote(TaskResult result, const CodecRun& coded) {
  if (coded.edgePixelsAdjusted != 0)
    result.detail +=
        ", edge pixels adjusted to avoid overflow: " + std::to_string(coded.edgePixelsAdjusted);
  return result;
}

// The size targets and the optimising encoder, on the image loaded whole.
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
  const CodecError error = CompressOptimized(worker.platform, worker.codec, view,
                                             QualityForRate(options.rate), sink, &run,
                                             worker.codecOptions);
  if (error != CodecError::None) return CodecFailure(task.input, error);
  return {};
}

// The bitmap's rows as the codec reaches them, the file's sections as they
// are made: the image and the file are never in memory whole. Standard
// output still gets the file only once it is complete.
Status CompressRows(Worker& worker, const CodingTask& task, const CodingRun& run,
                    BitmapRowReader& rows, std::uint64_t& fileBytes, CodecRun& coded,
                    std::optional<Publication>& publication) {
  const double quality = QualityForRate(run.options.rate);
  const auto failed = [&](CodecError error) {
    return error == CodecError::InputFailed ? BitmapFailure(task.input, rows.failure())
                                            : CodecFailure(task.input, error);
  };
  if (IsStandardStream(task.output)) {
    std::vector<std::uint8_t> file;
    VectorSink sink(file);
    if (const CodecError error = CompressImage(worker.platform, worker.codec, rows, quality, sink,
                                               &coded, worker.codecOptions);
        error != CodecError::None)
      return failed(error);
    fileBytes = file.size();
    return WriteOutput(worker.platform, task.input, task.output, run.policy, run.folders, file,
                       publication);
  }
  ReplacingFile file(worker.platform, task.output, ModeFor(run.policy));
  if (Status status = OpenOutput(task.input, run.policy, run.folders, file); !status.ok())
    return status;
  FileSink sink(file);
  if (const CodecError error = CompressImage(worker.platform, worker.codec, rows, quality, sink,
                                             &coded, worker.codecOptions);
      error != CodecError::None)
    return error == CodecError::OutputFailed
               ? OutputStatus(task.input, task.output, run.policy, file.error())
               : failed(error);
  fileBytes = sink.written();
  publication = Publication{file.release(), task.input, task.output, run.policy};
  return {};
}

TaskResult CompressStreamed(Worker& worker, const CodingTask& task, const CodingRun& run) {
  InputFile input;
  if (Status status = OpenTaskInput(worker, task, run, Accept::Bitmaps, input); !status.ok())
    return FailedTask(std::move(status));
  const FileHead head = input.head();
  std::unique_ptr<BitmapRowReader> rows;
  if (const DibReadResult read = BitmapRowReader::Open(worker.platform, input.take(),
                                                       head.fileBytes, input.headBytes(),
                                                       run.options.maxPixels, rows);
      !read)
    return FailedTask(BitmapFailure(task.input, read));
  if (const CodecError error = CheckImageSize(rows->width(), rows->height(), run.options.maxPixels);
      error != CodecError::None)
    return FailedTask(CodecFailure(task.input, error));

  std::uint64_t fileBytes = 0;
  CodecRun coded;
  std::optional<Publication> publication;
  if (Status status = CompressRows(worker, task, run, *rows, fileBytes, coded, publication);
      !status.ok())
    return FailedTask(std::move(status));
  TaskResult result = CodedTask(task, rows->width(), rows->height(),
                                {head.fileBytes, fileBytes, true});
  result.publication = std::move(publication);
  return WithEdgeNote(std::move(result), coded);
}

TaskResult CompressOne(Worker& worker, const CodingTask& task, const CodingRun& run) {
  const Options& options = run.options;
  if (!options.sizeBytes && !options.bitsPerPixel && !options.optimize)
    return CompressStreamed(worker, task, run);
  // The size targets and the optimising encoder look at the image more than
  // once: it is loaded whole.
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
  return WithEdgeNote(std::move(result), coded);
}

}  // namespace

int RunCompress(const Options& options) {
  return RunCoding(options, {FileKind::Bitmap, ".bmp", kCompressedExtension, "no bitmaps found",
                             CompressOne});
}

}  // namespace corvane::cli
