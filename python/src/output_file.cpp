#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "platform/replacing_file.h"

namespace corvane::python {
namespace {

WriteFailure Failed(int code) { return {code != 0 ? code : EIO, std::strerror(code != 0 ? code : EIO)}; }

}  // namespace

WriteFailure WriteWholeFile(const std::string& path, bool overwrite,
                            std::initializer_list<std::span<const std::uint8_t>> parts) {
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0 && !overwrite) return {EEXIST, "already exists"};
  PosixPlatform platform(kQuiet);
  ReplacingFile file(platform, path);
  errno = 0;
  if (!file.open()) return Failed(errno);
  for (const auto part : parts)
    if (!file.write(part)) return Failed(errno);
  if (!file.commit()) return Failed(errno);
  return {};
}

void RaiseWriteFailure(const WriteFailure& failure, const py::handle& filename) {
  RaiseOSError(failure.code, failure.reason, filename);
}

}  // namespace corvane::python
