#include "module_platform.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvane::python {
namespace {

// Every block carries its capacity just before the bytes handed out; the
// header keeps the 16-byte alignment calloc gives.
struct alignas(16) Header {
  std::size_t capacity;
};

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* BytesOf(Header* header) { return header + 1; }

// A fixed number of slots, so that giving a block back never allocates.
class KeptBlocks {
 public:
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    for (Header* block : slots_) std::free(block);
  }

  // The smallest kept block that holds `size` bytes without wasting more
  // than as much again, or null.
  Header* take(std::size_t size) {
    Header** best = nullptr;
    for (Header*& slot : slots_)
      if (slot != nullptr && slot->capacity >= size && slot->capacity / 2 <= size &&
          (best == nullptr || slot->capacity < (*best)->capacity))
        best = &slot;
    if (best == nullptr) return nullptr;
    bytes_ -= (*best)->capacity;
    return std::exchange(*best, nullptr);
  }

  // Keeps `block`, freeing the largest kept ones as needed to stay in bounds.
  void keep(Header* block) {
    if (block->capacity > kKeptBytesPerThread) {
      std::free(block);
      return;
    }
    for (;;) {
      Header** empty = nullptr;
      Header** largest = nullptr;
      for (Header*& slot : slots_) {
        if (slot == nullptr) empty = &slot;
        else if (largest == nullptr || slot->capacity > (*largest)->capacity) largest = &slot;
      }
      if (empty != nullptr && bytes_ + block->capacity <= kKeptBytesPerThread) {
        *empty = block;
        bytes_ += block->capacity;
        return;
      }
      bytes_ -= (*largest)->capacity;
      std::free(std::exchange(*largest, nullptr));
    }
  }

 private:
  std::array<Header*, kKeptBlocksPerThread> slots_{};
  std::size_t bytes_ = 0;
};

thread_local KeptBlocks tKept;

}  // namespace

void* ModulePlatform::allocateZeroed(std::size_t size) {
  if (size >= kKeptBlockBytes) {
    if (Header* kept = tKept.take(size)) {
      std::memset(BytesOf(kept), 0, size);
      return BytesOf(kept);
    }
  }
  auto* block =
      static_cast<Header*>(std::calloc(1, sizeof(Header) + std::max<std::size_t>(size, 1)));
  if (block == nullptr) return nullptr;
  block->capacity = size;
  return BytesOf(block);
}

void* ModulePlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  Header* header = HeaderOf(block);
  if (newSize <= header->capacity) {
    if (newSize > oldSize) std::memset(static_cast<char*>(block) + oldSize, 0, newSize - oldSize);
    return block;
  }
  void* grown = allocateZeroed(newSize);
  if (grown == nullptr) return nullptr;  // the old block stays as it was
  std::memcpy(grown, block, std::min(oldSize, newSize));
  release(block);
  return grown;
}

void ModulePlatform::release(void* block) {
  if (block == nullptr) return;
  Header* header = HeaderOf(block);
  if (header->capacity >= kKeptBlockBytes)
    tKept.keep(header);
  else
    std::free(header);
}

}  // namespace corvane::python
