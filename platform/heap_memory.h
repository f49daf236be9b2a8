// Memory from the C heap, as every platform of the program hands it out:
// zero-filled blocks, growth that zero-fills the new tail, and the largest
// blocks offered huge pages. Platforms that differ in files, clocks and
// messages share it.
#pragma once

#include <cstddef>

namespace corvane {

void* HeapAllocateZeroed(std::size_t size);
void* HeapReallocate(void* block, std::size_t oldSize, std::size_t newSize);
void HeapRelease(void* block);

}  // namespace corvane
