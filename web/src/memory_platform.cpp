/*
 * Serves one input span and one output buffer as if they were files, so paths are ignored and two
 * fixed handles stand for everything. Reads and seeks share a single position in the input. Writes
 * gather in `written_`, whether they come through a handle or through an `Output` object, so only
 * one of them can be in progress at a time. `output_` changes only when an `Output` is published,
 * so an abandoned one leaves the previous result in place.
 */
#include "memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/memory_files.h"

namespace corvane::web {

// Handles carry no state: opening the input again rewinds every earlier reader too.
FileHandle MemoryPlatform::openFile(const std::string&, FileMode mode) {
  if (mode == FileMode::Read) {
    readAt_ = 0;
    return kInput;
  }
  written_.clear();
  writing_ = true;
  return kOutput;
}

std::uint32_t MemoryPlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  // Advances by what was really copied, so a short read leaves the position right after the last
  // byte delivered.
  const std::uint32_t moved = readFileAt(file, readAt_, buffer, count);
  readAt_ += moved;
  return moved;
}

std::uint32_t MemoryPlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                         std::uint32_t count) {
  if (file != kInput) return 0;
  return CopyBytesAt(input_, offset, buffer, count);
}

std::uint32_t MemoryPlatform::writeFile(FileHandle file, const void* buffer, std::uint32_t count) {
  if (file != kOutput || !writing_) return 0;
  // All or nothing: a failed append reports 0, never a partial count.
  return written_.append({static_cast<const std::uint8_t*>(buffer), count}) ? count : 0;
}

std::int64_t MemoryPlatform::seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  if (file != kInput) return -1;
  const std::int64_t target = SeekTarget(input_.size(), readAt_, offset, origin);
  // A negative target is handed back as the failure and leaves the position alone.
  if (target >= 0) readAt_ = static_cast<std::uint64_t>(target);
  return target;
}

bool MemoryPlatform::closeFile(FileHandle file) {
  if (file == kOutput) writing_ = false;
  return file == kInput || file == kOutput;
}

// The output of one call: bytes appended to, or placed in, the platform's
// buffer for the file being written, handed over whole when published.
class MemoryOutput final : public Output {
 public:
  explicit MemoryOutput(MemoryPlatform& platform) : platform_(platform) {
    platform_.written_.clear();
  }
  ~MemoryOutput() override {
    if (!published_) platform_.written_.clear();
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    return writeAt(platform_.written_.size(), bytes);
  }
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (error_ || published_) return false;
    ByteBuffer& file = platform_.written_;
    const std::uint64_t end = offset + bytes.size();
    if (end > SIZE_MAX) return fail(OutputStep::Write, EFBIG);
    // Grows only past the end: with 10 bytes held, 3 bytes at offset 4 keep the size, while 4 at
    // offset 8 make it 12.
    if (end > file.size() && !file.resize(static_cast<std::size_t>(end)))
      return fail(OutputStep::Write, ENOMEM);
    if (!bytes.empty()) std::memcpy(file.data() + offset, bytes.data(), bytes.size());
    return true;
  }
  bool sync() override { return !error_; }
  bool publish() override {
    if (error_ || published_) return false;
    platform_.output_.swap(platform_.written_);
    // After the swap this holds the previous output, which is dropped here.
    platform_.written_.clear();
    published_ = true;
    return true;
  }
  bool syncFolder() override { return !error_; }
  const OutputError& error() const override { return error_; }
  std::string folder() const override { return {}; }

 private:
  // The error sticks: later writes, syncs and publishing all return false.
  bool fail(OutputStep step, int code) {
    error_ = {step, code, OutputRefusal::None};
    return false;
  }

  MemoryPlatform& platform_;
  OutputError error_;
  bool published_ = false;
};

std::unique_ptr<Output> MemoryPlatform::createOutput(const std::string&, OutputMode,
                                                     OutputError& error) {
  error = {};
  return std::make_unique<MemoryOutput>(*this);
}

}  // namespace corvane::web
