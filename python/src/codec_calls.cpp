/*
 * Runs the codec on Python's arrays and bytes. Compression parses its settings, checks the image
 * size and hands a bottom-first view to CompressView, which uses no Python object and reports
 * failure in its outcome instead of raising it. Decompress and Info both check the header first,
 * size their pixels by it and then go through DecodeInto. The codec runs with the GIL released,
 * and errors are raised once it is held again.
 */
#include "codec_calls.h"

#include <string>
#include <vector>

#include "arguments.h"
#include "arrays.h"
#include "byte_buffer.h"
#include "codec/factor.h"
#include "codec/fidelity.h"
#include "codec/format.h"
#include "driver/comp.h"
#include "failure.h"
#include "module_platform.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"

namespace corvane::python {
namespace {

// The most bits per pixel a size target may ask for: far beyond any file.
constexpr double kMaxBitsPerPixel = 64.0;

// The header of a whole compressed file, checked before any memory is taken.
SOFHEAD CheckedHeader(std::span<const std::uint8_t> file, std::uint64_t maxPixels) {
  SOFHEAD head;
  // Both callers size their pixel buffer by head.X and head.Y, so the limit has to be applied
  // here.
  ThrowIfFailed(ReadFileHeader(file, head, maxPixels));
  return head;
}

// `pixels` must have room for head.X * head.Y bytes, and `head` must come from this same file.
// Rows are written bottom first with no gap between them. Platform and state are made anew, so
// calls running at once share neither.
CodecError DecodeInto(std::span<const std::uint8_t> file, const SOFHEAD& head,
                      std::uint8_t* pixels, std::uint64_t maxPixels, CodecRun& run) {
  ModulePlatform platform;
  CodecState state;
  CodecOptions options;
  options.maxPixels = maxPixels;
  // The file must hold at least kSofHeadBytes bytes, since a subspan from past the end is
  // undefined; both callers come here only after CheckedHeader.
  return DecompressContents(platform, state, file.subspan(kSofHeadBytes), head.X, head.Y, pixels,
                            head.X, &run, options);
}

// Only the pixel limit travels in the options. The rate, the size target and the choice of encoder
// reach the codec as arguments or by which function is called.
CodecOptions OptionsOf(const CompressSettings& settings) {
  CodecOptions options;
  options.maxPixels = settings.maxPixels;
  return options;
}

// One of the two targets must be set: with neither, reading bitsPerPixel would be undefined.
// CompressView sees to that. When both are set, sizeBytes wins.
CompressOutcome CompressToTarget(Platform& platform, CodecState& state,
                                 const GrayImageView& image, const CompressSettings& settings,
                                 ByteSink& sink) {
  const std::uint64_t maxBytes =
      settings.sizeBytes ? *settings.sizeBytes
                         : BytesForBitsPerPixel(*settings.bitsPerPixel, image.width, image.height);
  const SizedFile sized = CompressToSize(
      platform, state, image, maxBytes,
      settings.optimize ? SizeEncoder::Optimizing : SizeEncoder::Plain, sink, nullptr,
      OptionsOf(settings));
  if (sized.error != CodecError::None) return {sized.error, {}};
  // These two verdicts are refusals rather than codec errors: they go back as text beside
  // CodecError::None, so a caller must look at both members. Any other verdict counts as success.
  if (sized.verdict == SizeVerdict::BelowOverhead || sized.verdict == SizeVerdict::BelowSmallest)
    return {CodecError::None, SizeVerdictText(sized, maxBytes)};
  return {};
}

}  // namespace

// Each argument is checked alone before the combinations are, so a wrong type is reported ahead of
// a conflict.
CompressSettings ParseCompressSettings(const py::object& rate, const py::object& optimize,
                                       const py::object& size, const py::object& bpp,
                                       const py::object& maxPixels) {
  CompressSettings settings;
  const auto factor = OptionalWholeNumber(rate, "rate", kMinRate, kMaxRate);
  settings.optimize = FlagArgument(optimize, "optimize");
  settings.sizeBytes = OptionalWholeNumber(size, "size", 1, UINT64_MAX);
  settings.bitsPerPixel = OptionalNumberAbove(bpp, "bpp", 0.0, kMaxBitsPerPixel);
  settings.maxPixels = MaxPixelsArgument(maxPixels);
  if (settings.sizeBytes && settings.bitsPerPixel)
    throw py::value_error("size and bpp exclude each other");
  // At most one of size and bpp is set by now, so the message can name the one that clashes.
  if (factor && (settings.sizeBytes || settings.bitsPerPixel))
    throw py::value_error(std::string("rate and ") + (settings.sizeBytes ? "size" : "bpp") +
                          " exclude each other");
  // WholeNumber has held the factor to kMinRate to kMaxRate, and the cast relies on that range
  // fitting 16 signed bits. Without a rate the default in CompressSettings stays.
  if (factor) settings.rate = static_cast<std::int16_t>(*factor);
  return settings;
}

void CheckCompressSettings(const py::object& rate, const py::object& optimize,
                           const py::object& size, const py::object& bpp,
                           const py::object& maxPixels) {
  // Run for its exceptions alone; the settings are dropped. Checking through the same parser keeps
  // the rules from drifting apart.
  ParseCompressSettings(rate, optimize, size, bpp, maxPixels);
}

// Safe to call without the GIL. The compressed bytes go to `file` through the sink, and they are
// to be used only when the outcome holds neither an error nor a refusal.
CompressOutcome CompressView(const GrayImageView& image, const CompressSettings& settings,
                             std::vector<std::uint8_t>& file) {
  ModulePlatform platform;
  CodecState state;
  VectorSink sink(file);
  // A size target takes a path of its own, on which settings.rate is not read.
  if (settings.sizeBytes || settings.bitsPerPixel)
    return CompressToTarget(platform, state, image, settings, sink);
  const double quality = QualityForRate(settings.rate);
  const CodecOptions options = OptionsOf(settings);
  // The refusal stays empty here: without a target, failure can only be a codec error.
  return {settings.optimize
              ? CompressOptimized(platform, state, image, quality, sink, nullptr, options)
              : CompressImage(platform, state, image, quality, sink, nullptr, options),
          {}};
}

void ThrowIfFailed(const CompressOutcome& outcome) {
  // The codec's error comes first; a refusal is raised only when there was none.
  ThrowIfFailed(outcome.error);
  if (!outcome.refusal.empty()) throw Failure(outcome.refusal);
}

py::bytes Compress(const py::object& pixels, const py::object& rate, const py::object& optimize,
                   const py::object& size, const py::object& bpp, const py::object& maxPixels) {
  const ArrayPlane plane = GrayArrayPlane(pixels, "pixels");
  const CompressSettings settings = ParseCompressSettings(rate, optimize, size, bpp, maxPixels);
  // Must come before BottomFirst, which narrows both sides to 16 bits. An empty plane or a capped
  // extent reaches this check unchanged.
  ThrowIfFailed(CheckImageSize(plane.width, plane.height, settings.maxPixels));

  std::vector<std::uint8_t> file;
  CompressOutcome outcome;
  {
    py::gil_scoped_release released;
    // Declared outside the call because the view may point into it until compression is done.
    std::vector<std::uint8_t> copy;
    outcome = CompressView(BottomFirst(plane, copy), settings, file);
  }
  ThrowIfFailed(outcome);
  // The bytes object takes its own copy of the vector, and making it needs the GIL.
  return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
}

py::array_t<std::uint8_t> Decompress(const py::object& data, const py::object& maxPixels) {
  const ByteBuffer buffer(data, "data");
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  const SOFHEAD head = CheckedHeader(buffer.bytes(), limit);
  // Made only after the header has passed the limit, so a few bytes claiming a huge image cannot
  // cause a huge allocation.
  py::array_t<std::uint8_t> image = NewGrayArray(head.Y, head.X);
  std::uint8_t* pixels = image.mutable_data();
  CodecError error = CodecError::None;
  {
    py::gil_scoped_release released;
    CodecRun run;
    // Decoded bottom row first straight into the array, then turned over in
    // place: no second image-sized buffer.
    error = DecodeInto(buffer.bytes(), head, pixels, limit, run);
    // After an error the rows are left as they are, since the array is dropped and never returned.
    if (error == CodecError::None) FlipRows(pixels, head.X, head.Y, head.X);
  }
  ThrowIfFailed(error);
  return image;
}

py::dict Info(const py::object& data, const py::object& maxPixels) {
  const ByteBuffer buffer(data, "data");
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  const SOFHEAD head = CheckedHeader(buffer.bytes(), limit);
  // A group's length is found only by decoding it, so the whole file is
  // decoded, which also proves it sound.
  CodecRun run;
  CodecError error = CodecError::None;
  {
    py::gil_scoped_release released;
    // Needed only as room for the decoder and freed at the end of the block. If the allocation
    // throws, unwinding takes the GIL back first.
    std::vector<std::uint8_t> pixels(std::size_t{head.X} * head.Y);
    error = DecodeInto(buffer.bytes(), head, pixels.data(), limit, run);
  }
  ThrowIfFailed(error);

  // Widened before multiplying, so that the product is not made in int.
  const std::uint64_t pixelCount = std::uint64_t{head.X} * head.Y;
  const std::size_t fileSize = buffer.bytes().size();
  py::dict info;
  info["width"] = head.X;
  info["height"] = head.Y;
  info["file_size"] = fileSize;
  info["coded_bytes"] = run.codedBytes;
  info["group_lengths"] = py::make_tuple(run.groupBytes[0], run.groupBytes[1], run.groupBytes[2]);
  // The cast keeps the whole count as long as both sides are at most 65535: their product,
  // 4294836225, still fits 32 bits.
  info["ratio"] = CompressionRatio(static_cast<std::uint32_t>(pixelCount), run.codedBytes);
  // Counts the whole file, header included, while the ratio goes by codedBytes: a file of 1000
  // bytes for 8000 pixels gives 1.0.
  info["bpp"] = 8.0 * static_cast<double>(fileSize) / static_cast<double>(pixelCount);
  return info;
}

double Psnr(const py::object& a, const py::object& b) {
  const ArrayPlane first = GrayArrayPlane(a, "a");
  const ArrayPlane second = GrayArrayPlane(b, "b");
  if (first.width != second.width || first.height != second.height)
    throw py::value_error("a and b must have the same shape");
  if (first.width == 0 || first.height == 0)
    throw py::value_error("a and b must hold at least one pixel");
  // Stays released until the function returns, so nothing below may touch a Python object. The
  // arguments keep both arrays alive meanwhile.
  py::gil_scoped_release released;
  GrayDifference difference;
  // One scratch row for each plane, because both rows may be copies and are read together. Going
  // through TopRow lets arrays of different strides be compared pixel by pixel.
  std::vector<std::uint8_t> firstRow, secondRow;
  for (std::size_t row = 0; row < first.height; ++row)
    difference.addRow(TopRow(first, row, firstRow), TopRow(second, row, secondRow), first.width);
  return difference.psnrDb();
}

}  // namespace corvane::python
