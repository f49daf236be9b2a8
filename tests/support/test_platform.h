// A platform for tests: files live in memory, messages and panel texts are
// recorded, the clock is set by hand, and any allocation, open, read or write
// can be made to fail. Counters show how many of each an operation made, so a
// test can sweep a fault over every one of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

struct RecordedMessage {
  std::string text;
  std::string title;
  MessageStyle style;
};

class TestPlatform : public Platform {
 public:
  // Faults. Calls are numbered from 1 in the order they are made; 0 means
  // never. A failing allocation returns null; a failing open returns kNoFile;
  // a short read or write moves half the bytes asked for (rounded down).
  std::uint64_t failAllocationAt = 0;
  std::uint64_t failOpenAt = 0;
  std::uint64_t shortReadAt = 0;
  std::uint64_t shortWriteAt = 0;
  // Any single request above this size fails, like a machine out of memory.
  std::size_t maxAllocationSize = SIZE_MAX;

  // What happened so far.
  std::uint64_t allocations = 0;  // allocateZeroed and reallocate calls
  std::uint64_t opens = 0;        // openFile and createOutput calls
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::vector<std::uint32_t> readSizes;
  std::vector<std::uint32_t> writeSizes;
  std::vector<RecordedMessage> messages;
  std::map<Panel, std::string> panels;

  // The clock returns `clockNow`, then advances it by `clockStep` per call.
  std::uint32_t clockNow = 0;
  std::uint32_t clockStep = 0;

  // The in-memory file system. Files can be created in the folder "" (a bare
  // name), in folders added here and in folders of files put here.
  void addFolder(const std::string& folder);
  void putFile(const std::string& path, Bytes contents);
  std::optional<Bytes> fileContents(const std::string& path) const;
  std::vector<std::string> fileNames() const;

  // Leak checks: blocks not yet released and files not yet closed.
  std::size_t liveBlocks() const { return blocks_.size(); }
  std::size_t openFiles() const { return handles_.size(); }

  void* allocateZeroed(std::size_t size) override;
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override;
  void release(void* block) override;

  FileHandle openFile(const std::string& path, FileMode mode) override;
  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override;
  // Counted and failed as reads are.
  std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                           std::uint32_t count) override;
  std::uint32_t writeFile(FileHandle file, const void* buffer, std::uint32_t count) override;
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
  bool closeFile(FileHandle file) override;

  // Outputs are written as "TARGET.tmpN" through writeFile, in pieces as
  // lwrite makes them, and moved to TARGET when published.
  std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                       OutputError& error) override;

  std::uint32_t currentTimeMs() override;

  void showMessage(const std::string& text, const std::string& title,
                   MessageStyle style) override;
  void setPanelText(Panel panel, const std::string& text) override;

 private:
  friend class MemoryOutput;
  struct OpenFile {
    std::string path;
    bool writable = false;
    std::size_t position = 0;
  };

  bool allocationFails(std::size_t size);
  OpenFile* find(FileHandle file);
  FileHandle openHandle(const std::string& path, bool writable);

  std::map<void*, std::size_t> blocks_;
  std::map<std::string, Bytes> files_;
  std::set<std::string> folders_{""};
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 3;
  unsigned tempCounter_ = 0;
};

}  // namespace corvane::testing
