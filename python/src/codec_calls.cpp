#include "codec_calls.h"

#include <string>
#include <vector>

#include "arrays.h"
#include "byte_buffer.h"
#include "codec/factor.h"
#include "codec/fidelity.h"
#include "codec/format.h"
#include "driver/comp.h"
#include "failure.h"
#include "optimize/optimize.h"

namespace corvane::python {
namespace {

void CheckRate(int rate) {
  if (rate < kMinRate || rate > kMaxRate)
    throw py::value_error("rate must be from " + std::to_string(kMinRate) + " to " +
                          std::to_string(kMaxRate) + ", not " + std::to_string(rate));
}

// The header of a whole compressed file, checked before any memory is taken.
SOFHEAD CheckedHeader(std::span<const std::uint8_t> file, std::uint64_t maxPixels) {
  SOFHEAD head;
  ThrowIfFailed(ReadFileHeader(file, head, maxPixels));
  return head;
}

CodecError DecodeInto(std::span<const std::uint8_t> file, const SOFHEAD& head,
                      std::uint8_t* pixels, std::uint64_t maxPixels, CodecRun& run) {
  PosixPlatform platform(kQuiet);
  CodecState state;
  CodecOptions options;
  options.maxPixels = maxPixels;
  return DecompressContents(platform, state, file.subspan(kSofHeadBytes), head.X, head.Y, pixels,
                            head.X, &run, options);
}

}  // namespace

py::bytes Compress(const py::object& pixels, int rate, bool optimize) {
  const ArrayPlane plane = GrayArrayPlane(pixels, "pixels");
  CheckRate(rate);
  ThrowIfFailed(CheckImageSize(plane.width, plane.height));

  std::vector<std::uint8_t> file;
  CodecError error = CodecError::None;
  {
    py::gil_scoped_release released;
    std::vector<std::uint8_t> copy;
    const GrayImageView image = BottomFirst(plane, copy);
    PosixPlatform platform(kQuiet);
    CodecState state;
    VectorSink sink(file);
    const double quality = QualityForRate(static_cast<std::int16_t>(rate));
    error = optimize ? CompressOptimized(platform, state, image, quality, sink)
                     : CompressImage(platform, state, image, quality, sink);
  }
  ThrowIfFailed(error);
  return py::bytes(reinterpret_cast<const char*>(file.data()), file.size());
}

py::array_t<std::uint8_t> Decompress(const py::object& data, std::uint64_t maxPixels) {
  const ByteBuffer buffer(data, "data");
  const SOFHEAD head = CheckedHeader(buffer.bytes(), maxPixels);
  py::array_t<std::uint8_t> image = NewGrayArray(head.Y, head.X);
  std::uint8_t* pixels = image.mutable_data();
  CodecError error = CodecError::None;
  {
    py::gil_scoped_release released;
    CodecRun run;
    // Decoded bottom row first straight into the array, then turned over in
    // place: no second image-sized buffer.
    error = DecodeInto(buffer.bytes(), head, pixels, maxPixels, run);
    if (error == CodecError::None) FlipRows(pixels, head.X, head.Y, head.X);
  }
  ThrowIfFailed(error);
  return image;
}

py::dict Info(const py::object& data, std::uint64_t maxPixels) {
  const ByteBuffer buffer(data, "data");
  const SOFHEAD head = CheckedHeader(buffer.bytes(), maxPixels);
  // A group's length is found only by decoding it, so the whole file is
  // decoded, which also proves it sound.
  CodecRun run;
  CodecError error = CodecError::None;
  {
    py::gil_scoped_release released;
    std::vector<std::uint8_t> pixels(std::size_t{head.X} * head.Y);
    error = DecodeInto(buffer.bytes(), head, pixels.data(), maxPixels, run);
  }
  ThrowIfFailed(error);

  const std::uint64_t pixelCount = std::uint64_t{head.X} * head.Y;
  const std::size_t fileSize = buffer.bytes().size();
  py::dict info;
  info["width"] = head.X;
  info["height"] = head.Y;
  info["file_size"] = fileSize;
  info["coded_bytes"] = run.codedBytes;
  info["group_lengths"] = py::make_tuple(run.groupBytes[0], run.groupBytes[1], run.groupBytes[2]);
  info["ratio"] = CompressionRatio(static_cast<std::uint32_t>(pixelCount), run.codedBytes);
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
  py::gil_scoped_release released;
  GrayDifference difference;
  std::vector<std::uint8_t> firstRow, secondRow;
  for (std::size_t row = 0; row < first.height; ++row)
    difference.addRow(TopRow(first, row, firstRow), TopRow(second, row, secondRow), first.width);
  return difference.psnrDb();
}

}  // namespace corvane::python
