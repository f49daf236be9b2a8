/*
 * Replaces the global operator new and delete with versions on malloc and free, keeping in one
 * shared atomic the largest size requested since the last reset.
 */
#include "tests/hardening/largest_new.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> gLargest{0};
}  // namespace

namespace corvane::testing {

void ResetLargestNew() { gLargest = 0; }
std::size_t LargestNew() { return gLargest; }

}  // namespace corvane::testing

void* operator new(std::size_t size) {
  std::size_t seen = gLargest;
  // A failed exchange reloads seen, so another thread's larger request ends the loop.
  while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
