#include "cli/standard_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/status.h"

namespace corvane::cli {
namespace {

// The errno of the first failed write, 0 while all went well.
std::atomic<int> firstError{0};
std::atomic<bool> anyWritten{false};
std::atomic<bool> reported{false};  // firstError has been told already

bool Put(const void* data, std::size_t size) {
  if (firstError.load() != 0) return false;
  if (size == 0) return true;
  anyWritten = true;
  if (std::fwrite(data, 1, size, stdout) == size) return true;
  int expected = 0;
  firstError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
  return false;
}

}  // namespace

bool PrintOut(std::string_view text) { return Put(text.data(), text.size()); }

bool WriteOut(std::span<const std::uint8_t> bytes) { return Put(bytes.data(), bytes.size()); }

std::string TakeStandardOutputFailure() {
  reported = true;
  return std::string("write error: ") + std::strerror(firstError.load());
}

int FinishStandardOutput(int status) {
  int error = firstError.load();
  if (std::fflush(stdout) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  // A standard output closed from the start is no error for a run that
  // printed nothing.
  if (std::fclose(stdout) != 0 && error == 0 && (anyWritten || errno != EBADF))
    error = errno != 0 ? errno : EIO;
  if (error == 0) return status;
  if (!reported) std::fprintf(stderr, "%s: write error: %s\n", kProgramName, std::strerror(error));
  return 1;
}

}  // namespace corvane::cli
