#include "platform/heap_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace corvane {

namespace {

// Blocks this large hold the working memory of a large image, nearly all of
// it touched (the coded blocks, the transform's stages): on huge pages they
// cost a fault per 2 MiB instead of one per 4 KiB, each with its accounting
// in the kernel.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBlock = 2 * kHugePage;

void AdviseHugePages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  // Only advice: where the system has no huge pages the block works as ever.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block, (void)size;  // a system without them, the browser's among them
#endif
}

}  // namespace

void* HeapAllocateZeroed(std::size_t size) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block != nullptr && size >= kHugeBlock) AdviseHugePages(block, size);
  return block;
}

void* HeapReallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  void* grown = std::realloc(block, newSize == 0 ? 1 : newSize);
  if (grown != nullptr && newSize > oldSize)
    std::memset(static_cast<char*>(grown) + oldSize, 0, newSize - oldSize);
  return grown;
}

void HeapRelease(void* block) { std::free(block); }

}  // namespace corvane
