// Conversions from one file to another, for the batch: reading, coding and
// writing (through the safe writer) in one call without the GIL, so a worker
// thread spends no interpreter time per file. The bytes are those of the
// command-line tool for the same inputs and settings.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace corvane::python {

namespace py = pybind11;

// Many files at once, without the GIL for the whole of them: outputs are
// published on threads of their own while the next file is coded, and each
// folder synced once at the end. Returns one (status, reason, bytes_in,
// bytes_out, width, height) per file, status "written", "skipped" (the
// target exists) or "failed"; raises only for faulty arguments.
py::list ConvertFiles(const std::string& mode, const py::sequence& sources,
                      const py::sequence& targets, const py::object& rate,
                      const py::object& optimize, const py::object& size, const py::object& bpp,
                      const py::object& maxPixels, const py::object& overwrite);

// Bytes already made, written as the whole file at `path`.
void WriteFile(const py::object& path, const py::object& data, const py::object& overwrite);

}  // namespace corvane::python
