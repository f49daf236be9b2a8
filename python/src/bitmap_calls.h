// Bitmap files through the program's own reader and writer, so a script sees
// exactly the gray levels the desktop program and the command-line tool code.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "imagefile/dib.h"

namespace corvane::python {

namespace py = pybind11;

py::array_t<std::uint8_t> ReadBmp(const py::object& path, const py::object& maxPixels);
py::array_t<std::uint8_t> DecodeBmp(const py::object& data, const py::object& maxPixels);
py::bytes EncodeBmp(const py::object& pixels);
void WriteBmp(const py::object& path, const py::object& pixels, const py::object& overwrite);

// A bitmap file read into `record` without the GIL: `openError` is the errno
// of a file that could not be opened, else `read` says how the reading went.
struct BitmapLoad {
  int openError = 0;
  DibReadResult read;
};
BitmapLoad LoadBitmapFile(Platform& platform, const std::string& path, std::uint64_t maxPixels,
                          BMPIMGINFO& record);
// With the GIL: raises what a failed load stands for.
void ThrowIfFailed(const BitmapLoad& load, const py::handle& path);

// The gray levels the codec codes of a loaded bitmap: its rows in place when
// they are gray levels already, else converted into `converted`. False when
// the record cannot be read.
bool GrayViewOf(const BMPIMGINFO& record, std::vector<std::uint8_t>& converted,
                GrayImageView& view);

}  // namespace corvane::python
