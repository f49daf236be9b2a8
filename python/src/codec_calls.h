// The codec over numpy arrays and bytes. Each call has its own platform and
// codec tables and runs the codec without the GIL, so threads code images in
// parallel; nothing is kept between calls.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace corvane::python {

namespace py = pybind11;

// How to compress, as the command-line tool's compress takes it: a factor,
// or a file size (in bytes, or bits per pixel), with either encoder.
struct CompressSettings {
  std::int16_t rate = 15;
  bool optimize = false;
  std::optional<std::uint64_t> sizeBytes;
  std::optional<double> bitsPerPixel;
  std::uint64_t maxPixels = kDefaultMaxPixels;
};

// Checks the arguments (GIL held): ValueError or TypeError naming the one at
// fault, as compress() raises them.
CompressSettings ParseCompressSettings(const py::object& rate, const py::object& optimize,
                                       const py::object& size, const py::object& bpp,
                                       const py::object& maxPixels);

// What became of a compression: a codec error, or a size the image cannot
// be brought down to (in words).
struct CompressOutcome {
  CodecError error = CodecError::None;
  std::string refusal;
};
// Without the GIL.
CompressOutcome CompressView(const GrayImageView& image, const CompressSettings& settings,
                             std::vector<std::uint8_t>& file);
// With it.
void ThrowIfFailed(const CompressOutcome& outcome);

// The same checks alone, for a caller that passes the settings on to others.
void CheckCompressSettings(const py::object& rate, const py::object& optimize,
                           const py::object& size, const py::object& bpp,
                           const py::object& maxPixels);

py::bytes Compress(const py::object& pixels, const py::object& rate, const py::object& optimize,
                   const py::object& size, const py::object& bpp, const py::object& maxPixels);
py::array_t<std::uint8_t> Decompress(const py::object& data, const py::object& maxPixels);
py::dict Info(const py::object& data, const py::object& maxPixels);
double Psnr(const py::object& a, const py::object& b);

}  // namespace corvane::python
