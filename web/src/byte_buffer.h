// Bytes on the C heap that grow with realloc, so that running out of memory
// comes back as a failed call instead of an exception, which a WebAssembly
// build without exception support could only turn into a trap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace corvane::web {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    ByteBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ~ByteBuffer() { clear(); }

  // Makes the contents `size` bytes long; bytes beyond the old size are
  // undefined. False, the buffer unchanged, when memory is short.
  [[nodiscard]] bool resize(std::size_t size);
  // Adds `bytes` at the end; false, the buffer unchanged, when memory is short.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
  void clear();
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  [[nodiscard]] bool reserve(std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace corvane::web
