// Writing a file without ever losing the one it replaces: the bytes go to a
// temporary file in the target's folder, which takes the target's name only
// once it is complete. Dropped before `commit`, the temporary file is removed
// and the target stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/platform.h"

namespace corvane {

class ReplacingFile {
 public:
  ReplacingFile(Platform& platform, std::string targetPath)
      : platform_(platform), targetPath_(std::move(targetPath)) {}
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { discard(); }

  // Creates the temporary file; false when it cannot be created.
  bool open();
  // Appends in chunks (lwrite); false on a short write (a full disk).
  bool write(std::span<const std::uint8_t> bytes);
  // Closes the file and gives it the target's name; false if either fails,
  // in which case the temporary file is gone and the target untouched.
  bool commit();

  FileHandle handle() const { return file_.handle(); }
  const std::string& targetPath() const { return targetPath_; }

 private:
  void discard();

  Platform& platform_;
  std::string targetPath_;
  std::string tempPath_;
  File file_;
  bool pending_ = false;  // a temporary file exists that is not the target yet
};

}  // namespace corvane
