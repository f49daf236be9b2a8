// A zero-filled block of memory taken from the platform and given back when
// the owner goes out of scope. Allocation failure leaves the block empty.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/platform.h"

namespace corvane {

class MemoryBlock {
 public:
  MemoryBlock() = default;
  MemoryBlock(Platform& platform, std::size_t size)
      : platform_(&platform), data_(platform.allocateZeroed(size)),
        size_(data_ != nullptr ? size : 0) {}
  MemoryBlock(MemoryBlock&& other) noexcept { swap(other); }
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    MemoryBlock(std::move(other)).swap(*this);
    return *this;
  }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;
  ~MemoryBlock() { reset(); }

  explicit operator bool() const { return data_ != nullptr; }
  std::byte* data() const { return static_cast<std::byte*>(data_); }
  template <typename T>
  T* as() const { return static_cast<T*>(data_); }
  std::size_t size() const { return size_; }

  // Enlarges the block keeping its contents; the new bytes are zero. On
  // failure the block stays as it was and false is returned.
  bool grow(std::size_t newSize) {
    if (data_ == nullptr) return false;
    void* grown = platform_->reallocate(data_, size_, newSize);
    if (grown == nullptr) return false;
    data_ = grown;
    size_ = newSize;
    return true;
  }

  void reset() {
    if (data_ != nullptr) platform_->release(data_);
    data_ = nullptr;
    size_ = 0;
  }

  void swap(MemoryBlock& other) noexcept {
    std::swap(platform_, other.platform_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  Platform* platform_ = nullptr;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace corvane
