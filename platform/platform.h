// The services the codec and the file code need from the system they run on:
// zero-filled memory blocks, byte files, a millisecond clock, message boxes and
// the two status panels. The logic reaches the system only through this
// interface, so it builds and runs without any toolkit, and tests can swap in a
// platform that records messages and fails on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/output.h"

namespace corvane {

using FileHandle = std::int32_t;
inline constexpr FileHandle kNoFile = -1;

enum class FileMode {
  Read,         // an existing file, for reading
  CreateWrite,  // created, or truncated if it exists, for writing
};

enum class SeekOrigin { Start, Current, End };

enum class MessageIcon { None, Stop, Exclamation };
enum class MessageModality { Application, System };

struct MessageStyle {
  MessageIcon icon = MessageIcon::None;
  MessageModality modality = MessageModality::Application;
};

// The status panels along the bottom of the frame.
enum class Panel { Time, File };

class Platform {
 public:
  virtual ~Platform() = default;

  // Memory. Blocks come zero-filled; failure is a null pointer, never an
  // exception. `reallocate` keeps the contents, zero-fills the new tail and on
  // failure leaves the old block as it was.
  virtual void* allocateZeroed(std::size_t size) = 0;
  virtual void* reallocate(void* block, std::size_t oldSize,
                           std::size_t newSize) = 0;
  virtual void release(void* block) = 0;

  // Files. Counts may come back short: that is the end of the file or a
  // failure, and callers treat both alike. `seekFile` returns the new position,
  // or -1. `openFile` returns kNoFile on failure, with errno saying why on a
  // system that has it (a folder is refused with EISDIR).
  virtual FileHandle openFile(const std::string& path, FileMode mode) = 0;
  virtual std::uint32_t readFile(FileHandle file, void* buffer,
                                 std::uint32_t count) = 0;
  // Reads at `offset` from the file's start, leaving its position alone, so
  // that several threads can read one file at once; short as readFile is.
  virtual std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                   std::uint32_t count) = 0;
  virtual std::uint32_t writeFile(FileHandle file, const void* buffer,
                                  std::uint32_t count) = 0;
  virtual std::int64_t seekFile(FileHandle file, std::int64_t offset,
                                SeekOrigin origin) = 0;
  // False when data written could not be stored.
  virtual bool closeFile(FileHandle file) = 0;

  // Saving without losing data: an output file that takes the target's name
  // only once it is complete (platform/output.h). Null on failure, with
  // `error` saying why.
  virtual std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                               OutputError& error) = 0;

  // Milliseconds from an arbitrary origin; only differences are meaningful and
  // they wrap at 2^32.
  virtual std::uint32_t currentTimeMs() = 0;

  // A modal box with one OK button; returns when it has been dismissed.
  virtual void showMessage(const std::string& text, const std::string& title,
                           MessageStyle style) = 0;
  virtual void setPanelText(Panel panel, const std::string& text) = 0;
};

}  // namespace corvane
