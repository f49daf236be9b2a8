/*
 * Simulates memory, files, clock and messages in plain containers, with faults triggered by call
 * number. Each counter goes up before its fault is tested, so failed calls are numbered too.
 * Handles map to a path and a position, and the bytes are looked up in files_ by that path at each
 * access. MemoryOutput builds on the same handles: it writes a temporary entry and moves it to the
 * target name on publish.
 */
#include "tests/support/test_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/chunked_io.h"
#include "platform/memory_files.h"

namespace corvane::testing {
namespace {

// "a/b/c.bmp" gives "a/b"; a bare name gives "", which folders_ holds from the start.
std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void TestPlatform::addFolder(const std::string& folder) { folders_.insert(folder); }

void TestPlatform::putFile(const std::string& path, Bytes contents) {
  folders_.insert(folderOf(path));
  files_[path] = std::move(contents);
}

std::optional<Bytes> TestPlatform::fileContents(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> TestPlatform::fileNames() const {
  std::vector<std::string> names;
  for (const auto& [name, contents] : files_) names.push_back(name);
  return names;
}

bool TestPlatform::allocationFails(std::size_t size) {
  ++allocations;
  return allocations == failAllocationAt || size > maxAllocationSize;
}

// calloc may return null for size 0, which a caller would take for a failure, so one byte is
// requested while the recorded size stays 0.
void* TestPlatform::allocateZeroed(std::size_t size) {
  if (allocationFails(size)) return nullptr;
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block != nullptr) blocks_[block] = size;
  return block;
}

void* TestPlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  // On failure the old block is neither freed nor forgotten; the caller still owns it.
  if (allocationFails(newSize)) return nullptr;
  // A fresh block every time, so stale pointers into the old one show up
  // under AddressSanitizer.
  void* grown = std::calloc(newSize == 0 ? 1 : newSize, 1);
  if (grown == nullptr) return nullptr;
  // The caller's oldSize bounds the copy, not the size kept in blocks_. When growing, the rest
  // stays zero from calloc.
  std::memcpy(grown, block, std::min(oldSize, newSize));
  release(block);
  blocks_[grown] = newSize;
  return grown;
}

void TestPlatform::release(void* block) {
  if (block == nullptr) return;
  blocks_.erase(block);
  std::free(block);
}

// Numbers are not reused, so a handle kept after closing finds nothing instead of reaching a newer
// file.
FileHandle TestPlatform::openHandle(const std::string& path, bool writable) {
  const FileHandle handle = nextHandle_++;
  handles_[handle] = OpenFile{path, writable, 0};
  return handle;
}

FileHandle TestPlatform::openFile(const std::string& path, FileMode mode) {
  ++opens;
  // Returning here, before the clear below, leaves an existing file's contents intact when an open
  // for writing is made to fail.
  if (opens == failOpenAt) return kNoFile;
  if (mode == FileMode::Read) {
    if (files_.count(path) == 0) return kNoFile;
    return openHandle(path, false);
  }
  if (folders_.count(folderOf(path)) == 0) return kNoFile;
  files_[path].clear();
  return openHandle(path, true);
}

TestPlatform::OpenFile* TestPlatform::find(FileHandle file) {
  const auto found = handles_.find(file);
  return found == handles_.end() ? nullptr : &found->second;
}

// Counting, recording and the short-read fault happen in readFileAt, so one call here counts as
// one read. The position moves only by what was delivered.
std::uint32_t TestPlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  OpenFile* open = find(file);
  const std::uint32_t moved =
      readFileAt(file, open != nullptr ? open->position : 0, buffer, count);
  if (open != nullptr) open->position += moved;
  return moved;
}

std::uint32_t TestPlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                       std::uint32_t count) {
  ++reads;
  readSizes.push_back(count);
  OpenFile* open = find(file);
  // A handle opened for writing reads nothing, though the call has already been counted.
  if (open == nullptr || open->writable) return 0;
  const Bytes& data = files_[open->path];
  return CopyBytesAt(data, offset, buffer, reads == shortReadAt ? count / 2 : count);
}

std::uint32_t TestPlatform::writeFile(FileHandle file, const void* buffer,
                                      std::uint32_t count) {
  ++writes;
  writeSizes.push_back(count);
  OpenFile* open = find(file);
  if (open == nullptr || !open->writable) return 0;
  const std::uint32_t moved = writes == shortWriteAt ? count / 2 : count;
  Bytes& data = files_[open->path];
  // Writing past the end fills the hole with zeros: 2 bytes at position 10 of a 4-byte file make
  // it 12 long, with 4 to 9 zero. Writing inside the file keeps its length.
  if (data.size() < open->position + moved) data.resize(open->position + moved);
  if (moved > 0) std::memcpy(data.data() + open->position, buffer, moved);
  open->position += moved;
  return moved;
}

std::int64_t TestPlatform::seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) {
  OpenFile* open = find(file);
  if (open == nullptr) return -1;
  const std::int64_t target = SeekTarget(files_[open->path].size(), open->position, offset, origin);
  // A negative target is passed back to the caller and leaves the position where it was.
  if (target >= 0) open->position = static_cast<std::size_t>(target);
  return target;
}

bool TestPlatform::closeFile(FileHandle file) { return handles_.erase(file) == 1; }

// An output in the in-memory file system: a temporary file beside its
// target until published.
class MemoryOutput final : public Output {
 public:
  MemoryOutput(TestPlatform& platform, std::string target, OutputMode mode, std::string temp,
               FileHandle handle)
      : platform_(platform), target_(std::move(target)), mode_(mode), temp_(std::move(temp)),
        handle_(handle) {}
  // Dropping an unpublished output removes its temporary file. The platform must outlive the
  // output, because both steps reach into it.
  ~MemoryOutput() override {
    platform_.closeFile(handle_);
    if (!published_) platform_.files_.erase(temp_);
  }

  bool write(std::span<const std::uint8_t> bytes) override {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (error_ || published_) return false;
    // The first test catches a span whose size does not fit 32 bits; the second turns a short
    // write into a full-disk error.
    if (length != bytes.size() || lwrite(platform_, handle_, bytes.data(), length) != length)
      return fail(OutputStep::Write, ENOSPC);
    return true;
  }
  bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (error_ || published_) return false;
    TestPlatform::OpenFile* open = platform_.find(handle_);
    const std::size_t position = open->position;
    open->position = static_cast<std::size_t>(offset);
    const bool written = write(bytes);
    // Restored even when the write failed, so that appending goes on from the old end and not from
    // the patched place.
    platform_.find(handle_)->position = position;
    return written;
  }
  bool sync() override { return !error_; }
  bool publish() override {
    if (error_ || published_) return false;
    auto& files = platform_.files_;
    // Checked again although createOutput did so, since the target may have been put there in the
    // meantime. Other modes replace it.
    if (mode_ == OutputMode::New && files.count(target_) != 0)
      return fail(OutputStep::Publish, EEXIST);
    files[target_] = std::move(files[temp_]);
    files.erase(temp_);
    // Blocks later writes, which would otherwise bring the erased temporary entry back through
    // files_[path].
    published_ = true;
    return true;
  }
  bool syncFolder() override { return !error_; }
  const OutputError& error() const override { return error_; }
  std::string folder() const override { return folderOf(target_); }

 private:
  // Keeps the first error, and returns false so that callers can return its result directly.
  bool fail(OutputStep step, int code) {
    if (!error_)
      error_ = {step, code, code == EEXIST ? OutputRefusal::Exists : OutputRefusal::None};
    return false;
  }

  TestPlatform& platform_;
  std::string target_;
  OutputMode mode_;
  std::string temp_;
  FileHandle handle_;
  OutputError error_;
  bool published_ = false;
};

std::unique_ptr<Output> TestPlatform::createOutput(const std::string& targetPath, OutputMode mode,
                                                   OutputError& error) {
  ++opens;
  error = {};
  if (opens == failOpenAt || folders_.count(folderOf(targetPath)) == 0) {
    error = {OutputStep::Create, opens == failOpenAt ? EACCES : ENOENT, OutputRefusal::None};
    return nullptr;
  }
  if (mode == OutputMode::New && files_.count(targetPath) != 0) {
    error = {OutputStep::Create, EEXIST, OutputRefusal::Exists};
    return nullptr;
  }
  // The counter is shared by all outputs of the platform, so two open on one target get separate
  // files, such as "a.tmp1" and "a.tmp2".
  std::string temp = targetPath + ".tmp" + std::to_string(++tempCounter_);
  files_[temp].clear();
  const FileHandle handle = openHandle(temp, true);
  return std::make_unique<MemoryOutput>(*this, targetPath, mode, std::move(temp), handle);
}

std::uint32_t TestPlatform::currentTimeMs() {
  const std::uint32_t now = clockNow;
  clockNow += clockStep;
  return now;
}

void TestPlatform::showMessage(const std::string& text, const std::string& title,
                               MessageStyle style) {
  messages.push_back({text, title, style});
}

void TestPlatform::setPanelText(Panel panel, const std::string& text) { panels[panel] = text; }

}  // namespace corvane::testing
