// An open platform file that is closed when its owner goes out of scope.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace corvane {

class File {
 public:
  File() = default;
  File(Platform& platform, FileHandle handle)
      : platform_(&platform), handle_(handle) {}
  File(File&& other) noexcept
      : platform_(other.platform_), handle_(std::exchange(other.handle_, kNoFile)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      platform_ = other.platform_;
      handle_ = std::exchange(other.handle_, kNoFile);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  explicit operator bool() const { return handle_ != kNoFile; }
  FileHandle handle() const { return handle_; }

  // Gives the handle up to a new owner, which closes it.
  FileHandle release() { return std::exchange(handle_, kNoFile); }

  // Closes now; false when written data could not be stored.
  bool close() {
    if (handle_ == kNoFile) return true;
    return platform_->closeFile(std::exchange(handle_, kNoFile));
  }

 private:
  Platform* platform_ = nullptr;
  FileHandle handle_ = kNoFile;
};

}  // namespace corvane
