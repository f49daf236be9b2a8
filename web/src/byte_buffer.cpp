/*
 * Both ways of growing go through one realloc step that leaves pointer, size and capacity alone
 * when it fails, so the length changes only once the room is there.
 */
#include "byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvane::web {

bool ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

bool ByteBuffer::resize(std::size_t size) {
  if (!reserve(size)) return false;
  size_ = size;
  return true;
}

bool ByteBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > SIZE_MAX - size_) return false;
  const std::size_t needed = size_ + bytes.size();
  // Doubling keeps a file written section by section to a few copies.
  const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
  // With 90 bytes held in a capacity of 100, adding 20 asks for 200 first and, if refused, for
  // exactly 110.
  if (!reserve(std::max(needed, doubled)) && !reserve(needed)) return false;
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = needed;
  return true;
}

void ByteBuffer::clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace corvane::web
