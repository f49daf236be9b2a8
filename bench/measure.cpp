#include "bench/measure.h"

#include <algorithm>
#include <vector>

namespace corvane::bench {

double MedianSeconds(unsigned repeat, const std::function<void()>& work) {
  work();
  std::vector<double> seconds;
  for (unsigned i = 0; i < std::max(1u, repeat); ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void MeasuringPlatform::note(void* block, std::size_t size) {
  if (block == nullptr) return;
  sizes_[block] = size;
  live_ += size;
  peak_ = std::max(peak_, live_);
}

void* MeasuringPlatform::allocateZeroed(std::size_t size) {
  void* block = PosixPlatform::allocateZeroed(size);
  const std::lock_guard lock(mutex_);
  note(block, size);
  return block;
}

void* MeasuringPlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  void* grown = PosixPlatform::reallocate(block, oldSize, newSize);
  const std::lock_guard lock(mutex_);
  if (grown != nullptr) {
    live_ -= sizes_[block];
    sizes_.erase(block);
    note(grown, newSize);
  }
  return grown;
}

void MeasuringPlatform::release(void* block) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = sizes_.find(block);
    if (found != sizes_.end()) {
      live_ -= found->second;
      sizes_.erase(found);
    }
  }
  PosixPlatform::release(block);
}

}  // namespace corvane::bench
