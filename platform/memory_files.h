// The two rules every platform that keeps files as bytes in memory follows,
// so that they read and seek exactly as a file on disk does: a read near the
// end is short and one past it moves nothing; a seek may go past the end but
// not before the start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/platform.h"

namespace corvane {

// Copies up to `count` bytes of `bytes` from `offset` into `buffer`; returns
// how many it copied.
inline std::uint32_t CopyBytesAt(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                 void* buffer, std::uint32_t count) {
  const std::uint64_t left = bytes.size() - std::min<std::uint64_t>(offset, bytes.size());
  const auto moved = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  if (moved != 0) std::memcpy(buffer, bytes.data() + offset, moved);
  return moved;
}

// Where a seek by `offset` from `origin` lands in a file of `size` bytes
// read up to `position`, or -1 before its start.
inline std::int64_t SeekTarget(std::uint64_t size, std::uint64_t position, std::int64_t offset,
                               SeekOrigin origin) {
  const std::int64_t base = origin == SeekOrigin::Start     ? 0
                            : origin == SeekOrigin::Current ? static_cast<std::int64_t>(position)
                                                            : static_cast<std::int64_t>(size);
  return offset < -base ? -1 : base + offset;
}

}  // namespace corvane
