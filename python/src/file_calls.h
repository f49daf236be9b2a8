// Conversions from one file to another, for the batch: reading, coding and
// writing (through the safe writer) in one call without the GIL, so a worker
// thread spends no interpreter time per file. The bytes are those of the
// command-line tool for the same input and settings.
#pragma once

#include <pybind11/pybind11.h>

namespace corvane::python {

namespace py = pybind11;

// Each returns {"bytes_in", "bytes_out", "width", "height"}, or raises as
// read_bmp, compress, decompress and write_bmp do. Unless `publish`, the
// output is written but not yet named: the dict holds it as "publication"
// (output_file.h), for the caller to publish off its critical path.
py::dict CompressFile(const py::object& source, const py::object& target, const py::object& rate,
                      const py::object& optimize, const py::object& size, const py::object& bpp,
                      const py::object& maxPixels, const py::object& overwrite,
                      const py::object& publish);
py::dict DecompressFile(const py::object& source, const py::object& target,
                        const py::object& maxPixels, const py::object& overwrite,
                        const py::object& publish);
// Bytes already made, written as the whole file at `path`.
void WriteFile(const py::object& path, const py::object& data, const py::object& overwrite);

}  // namespace corvane::python
