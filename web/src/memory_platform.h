// The platform of the WebAssembly module: memory from the C heap, as for the
// command-line tool, but files are bytes in memory. Every open for reading
// reads the one input the call was given; every file created writes to the
// one output the call hands back. Message boxes and panel texts go nowhere:
// the module's callers get the reasons as results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "byte_buffer.h"
#include "platform/heap_memory.h"
#include "platform/platform.h"

namespace corvane::web {

class MemoryPlatform final : public Platform {
 public:
  // `input` must outlive the platform.
  explicit MemoryPlatform(std::span<const std::uint8_t> input = {}) : input_(input) {}

  void* allocateZeroed(std::size_t size) override { return HeapAllocateZeroed(size); }
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override {
    return HeapReallocate(block, oldSize, newSize);
  }
  void release(void* block) override { HeapRelease(block); }

  // The bytes of the last file created, once it has replaced its target.
  ByteBuffer& output() { return output_; }

  FileHandle openFile(const std::string& path, FileMode mode) override;
  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override;
  std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                           std::uint32_t count) override;
  std::uint32_t writeFile(FileHandle file, const void* buffer, std::uint32_t count) override;
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
  bool closeFile(FileHandle file) override;

  // Every output writes the one buffer `output()` hands back once published.
  std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                       OutputError& error) override;

  // The module's callers time their calls themselves; the codec only ever
  // takes differences of this clock, for reports nobody reads here.
  std::uint32_t currentTimeMs() override { return 0; }

  void showMessage(const std::string&, const std::string&, MessageStyle) override {}
  void setPanelText(Panel, const std::string&) override {}

 private:
  static constexpr FileHandle kInput = 0;
  static constexpr FileHandle kOutput = 1;

  std::span<const std::uint8_t> input_;
  std::uint64_t readAt_ = 0;
  friend class MemoryOutput;

  ByteBuffer written_;  // the file being written
  ByteBuffer output_;   // the last one completed
  bool writing_ = false;
};

}  // namespace corvane::web
