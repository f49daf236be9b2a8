// The platform of the module's calls: the POSIX one, silent (a library must
// not print: reasons come back as exceptions), except that the
// large blocks a thread gives back are kept for that thread's next calls and
// handed out again zero-filled.
//
// Hosts such as Dask's workers set glibc to return freed memory to the system
// at once (MALLOC_TRIM_THRESHOLD_), so without the cache every image's
// working memory would arrive as fresh pages, faulted in one at a time: on
// small prints that costs more than the coding. Kept blocks are bounded per
// thread and freed when the thread ends.
#pragma once

#include <cstddef>

#include "platform/posix_platform.h"

namespace corvane::python {

class ModulePlatform : public PosixPlatform {
 public:
  ModulePlatform() : PosixPlatform(Options{false, false}) {}

  void* allocateZeroed(std::size_t size) override;
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override;
  void release(void* block) override;
};

// Blocks at least this large are kept; smaller ones come from the heap cheaply.
inline constexpr std::size_t kKeptBlockBytes = std::size_t{64} << 10;
// What one thread keeps at most.
inline constexpr std::size_t kKeptBytesPerThread = std::size_t{64} << 20;
inline constexpr std::size_t kKeptBlocksPerThread = 8;

}  // namespace corvane::python
