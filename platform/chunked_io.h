// Moving buffers of any length to and from files, in pieces of 32768 bytes:
// one platform call carries at most that much.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace corvane {

inline constexpr std::uint32_t kChunkBytes = 32768;

// Both return `ul` when every byte was moved, else 0. Any short piece ends the
// transfer. A request of 0 bytes returns 0.
std::uint32_t lread(Platform& platform, FileHandle fh, void* pv, std::uint32_t ul);
std::uint32_t lwrite(Platform& platform, FileHandle fh, const void* pv, std::uint32_t ul);

}  // namespace corvane
