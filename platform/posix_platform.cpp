/*
 * Turns the platform calls into C heap helpers and POSIX system calls on plain file descriptors.
 * openFile yields the descriptor that the read, write and seek calls take until closeFile ends it.
 * The transfer loops go on after partial results and return the bytes moved, so a count below the
 * one asked for means end of file or failure. The options given at construction decide which texts
 * reach standard error.
 */
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/heap_memory.h"
#include "platform/posix_output.h"
#include "platform/retry.h"

namespace corvane {

void* PosixPlatform::allocateZeroed(std::size_t size) { return HeapAllocateZeroed(size); }

void* PosixPlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  return HeapReallocate(block, oldSize, newSize);
}

void PosixPlatform::release(void* block) { HeapRelease(block); }

FileHandle PosixPlatform::openFile(const std::string& path, FileMode mode) {
  // Any mode but Read creates a missing file and empties an existing one as it opens.
  const int flags = mode == FileMode::Read ? O_RDONLY
                                           : O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = RetryOnInterrupt(
      [&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); });
  if (fd < 0) return kNoFile;
  // Zeroed so that after a failed fstat the folder test below is false and the reason is taken
  // from errno.
  struct stat info {};
  if (mode == FileMode::Read && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = reason;  // a folder opens for reading, but is no file to read
    return kNoFile;
  }
  return fd;
}

std::uint32_t PosixPlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  auto* at = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  // A request for 100 bytes may come as 60 and then 40; if the second read gives 0 or fails, the
  // result is 60.
  while (done < count) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(file, at + done, count - done); });
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

std::uint32_t PosixPlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                        std::uint32_t count) {
  auto* at = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    // An offset too large for the signed off_t turns negative here and ends the loop. pread leaves
    // the descriptor's own position alone, so readFile carries on where it was.
    const auto position = static_cast<off_t>(offset + done);
    if (position < 0) break;
    const ssize_t got =
        RetryOnInterrupt([&] { return ::pread(file, at + done, count - done, position); });
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return done;
}

std::uint32_t PosixPlatform::writeFile(FileHandle file, const void* buffer,
                                       std::uint32_t count) {
  const auto* at = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t put =
        RetryOnInterrupt([&] { return ::write(file, at + done, count - done); });
    if (put <= 0) break;
    done += static_cast<std::uint32_t>(put);
  }
  return done;
}

std::int64_t PosixPlatform::seekFile(FileHandle file, std::int64_t offset,
                                     SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Start     ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t at = ::lseek(file, static_cast<off_t>(offset), whence);
  return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

// Not retried on an interrupt: Linux has freed the descriptor by then, and a second close could
// hit a file another thread has just opened.
bool PosixPlatform::closeFile(FileHandle file) { return ::close(file) == 0; }

std::unique_ptr<Output> PosixPlatform::createOutput(const std::string& targetPath,
                                                    OutputMode mode, OutputError& error) {
  return CreatePosixOutput(targetPath, mode, error);
}

std::uint32_t PosixPlatform::currentTimeMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // 5 s and 250,000,000 ns give 5250. The low 32 bits start over after about 49.7 days, so compare
  // times by unsigned subtraction.
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms & 0xFFFFFFFFu);  // wraps by design
}

void PosixPlatform::showMessage(const std::string& text, const std::string& title,
                                MessageStyle /*style*/) {
  if (options_.printMessages) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void PosixPlatform::setPanelText(Panel /*panel*/, const std::string& text) {
  if (options_.printPanels) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace corvane
