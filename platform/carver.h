// Buffers cut one after another out of a single block, each starting on a
// cache line. A layout is carved twice with the same calls: first over no
// block at all, which only measures (every pointer handed out is null), then
// over a block of the measured size, which gives the same places for real.
#pragma once

#include <cstddef>

namespace corvane {

inline constexpr std::size_t kCacheLine = 64;

class Carver {
 public:
  // `base` is kCacheLine-aligned, or null to measure.
  explicit Carver(std::byte* base = nullptr) : base_(base) {}

  template <typename T>
  T* take(std::size_t count) {
    used_ = (used_ + kCacheLine - 1) & ~(kCacheLine - 1);
    T* taken = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    used_ += count * sizeof(T);
    return taken;
  }

  std::size_t used() const { return used_; }

 private:
  std::byte* base_;
  std::size_t used_ = 0;
};

}  // namespace corvane
