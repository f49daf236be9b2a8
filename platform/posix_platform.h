// The platform for command-line and library use: memory from the C heap,
// POSIX files, the monotonic clock, messages on standard error.
#pragma once

#include "platform/platform.h"

namespace corvane {

class PosixPlatform : public Platform {
 public:
  struct Options {
    bool printMessages = true;  // message boxes become lines on stderr
    bool printPanels = false;   // so do panel texts
  };

  PosixPlatform() = default;
  explicit PosixPlatform(Options options) : options_(options) {}

  void* allocateZeroed(std::size_t size) override;
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override;
  void release(void* block) override;

  FileHandle openFile(const std::string& path, FileMode mode) override;
  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override;
  std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                           std::uint32_t count) override;
  std::uint32_t writeFile(FileHandle file, const void* buffer, std::uint32_t count) override;
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
  bool closeFile(FileHandle file) override;

  std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                       OutputError& error) override;

  std::uint32_t currentTimeMs() override;

  void showMessage(const std::string& text, const std::string& title,
                   MessageStyle style) override;
  void setPanelText(Panel panel, const std::string& text) override;

 private:
  Options options_;
};

}  // namespace corvane
