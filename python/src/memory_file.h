// A platform whose one readable file is a run of bytes in memory, so that the
// bitmap reader, which reads through platform files, reads bytes a caller
// holds already (decode_bmp, file objects) exactly as it reads a file.
#pragma once

#include <cstdint>
#include <span>

#include "module_platform.h"

namespace corvane::python {

class MemoryFilePlatform : public ModulePlatform {
 public:
  explicit MemoryFilePlatform(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The handle of the bytes, positioned at their start.
  FileHandle openBytes();

  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override;
  std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                           std::uint32_t count) override;
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
  bool closeFile(FileHandle file) override;

 private:
  static constexpr FileHandle kBytes = 0;

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  bool open_ = false;
};

}  // namespace corvane::python
