#include "output_file.h"

#include <cerrno>

#include "failure.h"
#include "platform/replacing_file.h"

namespace corvane::python {
namespace {

WriteFailure FailureOf(const OutputError& error) {
  if (!error) return {};
  return {error.code, OutputErrorText(error)};
}

}  // namespace

WriteFailure WriteWholeFile(const std::string& path, bool overwrite,
                            std::initializer_list<std::span<const std::uint8_t>> parts,
                            std::unique_ptr<Output>* pending) {
  PosixPlatform platform(kQuiet);
  ReplacingFile file(platform, path, overwrite ? OutputMode::Replace : OutputMode::New);
  if (!file.open()) return FailureOf(file.error());
  for (const auto part : parts)
    if (!file.write(part)) return FailureOf(file.error());
  if (pending != nullptr) {
    *pending = file.release();
    return {};
  }
  if (!file.commit()) return FailureOf(file.error());
  return {};
}

void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename) {
  RaiseOSError(failure.code, failure.reason, filename);
}

void Publication::run(bool (Output::*step)()) {
  if (!output_) throw py::value_error("this output was published or dropped already");
  WriteFailure failure;
  {
    py::gil_scoped_release released;
    if (!((*output_).*step)()) failure = FailureOf(output_->error());
  }
  if (failure) {
    output_.reset();  // removes the file that will never be published
    RaiseWriteFailure(failure, target_);
  }
}

void Publication::publish() {
  run(&Output::sync);
  run(&Output::publish);
}

void Publication::syncFolder() { run(&Output::syncFolder); }

void BindPublication(py::module_& m) {
  py::class_<Publication>(m, "_Publication")
      .def("publish", &Publication::publish,
           "Makes the file durable and gives it its name; OSError if either fails.")
      .def("sync_folder", &Publication::syncFolder,
           "Makes the names given in the output's folder durable.")
      .def_property_readonly("folder", &Publication::folder);
}

}  // namespace corvane::python
