#include "output_file.h"

#include "failure.h"
#include "platform/replacing_file.h"

namespace corvane::python {

WriteFailure WriteWholeFile(const std::string& path, bool overwrite,
                            std::initializer_list<std::span<const std::uint8_t>> parts) {
  PosixPlatform platform(kQuiet);
  const OutputError error = corvane::WriteWholeFile(
      platform, path, overwrite ? OutputMode::Replace : OutputMode::New,
      [&](ReplacingFile& file) {
        for (const auto part : parts)
          if (!file.write(part)) return false;
        return true;
      });
  if (!error) return {};
  return {error.code, OutputErrorText(error)};
}

void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename) {
  RaiseOSError(failure.code, failure.reason, filename);
}

}  // namespace corvane::python
