/*
 * Runs a batch of file conversions, or writes one buffer to a file, for Python callers. Arguments
 * are turned into C++ values while the GIL is held, the work runs without it, and results or
 * errors are built once it is back. In a batch the calling thread codes file after file while the
 * publisher finishes the outputs, and trouble with one file becomes its result tuple instead of
 * stopping the rest.
 */
#include "file_calls.h"

#include <string>
#include <vector>

#include "arguments.h"
#include "byte_buffer.h"
#include "file_conversion.h"
#include "output_file.h"
#include "publisher.h"

namespace corvane::python {
namespace {

// Publishing waits on the disk (a sync and a link or rename per file), not on
// the processor: this many threads do it while the calling thread codes on.
constexpr unsigned kPublishingThreads = 4;

Conversion ConversionOf(const std::string& mode, const py::object& rate,
                        const py::object& optimize, const py::object& size,
                        const py::object& bpp, const py::object& maxPixels,
                        const py::object& overwrite) {
  Conversion conversion;
  if (mode == "compress") {
    conversion.direction = Direction::Compress;
    conversion.settings = ParseCompressSettings(rate, optimize, size, bpp, maxPixels);
  } else if (mode == "decompress") {
    conversion.direction = Direction::Decompress;
    // Only the pixel limit and `overwrite` matter here: rate, optimize, size and bpp are neither
    // used nor checked.
    conversion.settings.maxPixels = MaxPixelsArgument(maxPixels);
  } else {
    throw py::value_error("mode must be 'compress' or 'decompress', not '" + mode + "'");
  }
  conversion.overwrite = FlagArgument(overwrite, "overwrite");
  return conversion;
}

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Written: return "written";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Failed: return "failed";
  }
  return "failed";
}

}  // namespace

py::list ConvertFiles(const std::string& mode, const py::sequence& sourceList,
                      const py::sequence& targetList, const py::object& rate,
                      const py::object& optimize, const py::object& size, const py::object& bpp,
                      const py::object& maxPixels, const py::object& overwrite) {
  const Conversion conversion =
      ConversionOf(mode, rate, optimize, size, bpp, maxPixels, overwrite);
  // Sources and targets are paired by index, so unequal lengths are refused before any file is
  // touched.
  if (sourceList.size() != targetList.size())
    throw py::value_error("sources and targets must be as many");
  std::vector<std::string> sources, targets;
  for (const py::handle path : sourceList) sources.push_back(PathArgument(path, "sources"));
  for (const py::handle path : targetList) targets.push_back(PathArgument(path, "targets"));

  const std::size_t count = sources.size();
  std::vector<Converted> done(count);
  std::vector<FileOutcome> outcomes(count);
  std::vector<WriteFailure> published(count);
  {
    py::gil_scoped_release released;
    // Declared after the release, so it is destroyed before the GIL is taken back.
    Publisher publisher(kPublishingThreads, published);
    for (std::size_t i = 0; i < count; ++i) {
      Trouble trouble;
      ConvertFile(sources[i], targets[i], conversion, true, done[i], trouble);
      // For a deferred output, Written is provisional here: publishing it can still fail.
      outcomes[i] = OutcomeOf(trouble);
      if (done[i].pending) publisher.submit(i, std::move(done[i].pending));
    }
    // `published` is read only after this call.
    publisher.finish();
  }
  py::list results;
  for (std::size_t i = 0; i < count; ++i) {
    // A publishing failure overrides the coding outcome. A file coded without trouble has Written
    // in `outcomes`; if publishing then gives EEXIST, it is reported as skipped, still with its
    // sizes.
    const FileOutcome outcome = published[i] ? OutcomeOf(published[i]) : outcomes[i];
    results.append(py::make_tuple(StatusName(outcome.status), outcome.reason, done[i].bytesIn,
                                  done[i].bytesOut, done[i].width, done[i].height));
  }
  return results;
}

void WriteFile(const py::object& path, const py::object& data, const py::object& overwrite) {
  const std::string to = PathArgument(path, "path");
  // Declared outside the block below, so the buffer outlives the write and is let go with the GIL
  // held again.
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
