/*
 * Walks the buffer front to back, one platform call per piece, and stops at the first short one;
 * bytes moved before that stay moved, and the file position is not put back.
 */
#include "platform/chunked_io.h"

#include <algorithm>

namespace corvane {

std::uint32_t lread(Platform& platform, FileHandle fh, void* pv, std::uint32_t ul) {
  auto* at = static_cast<unsigned char*>(pv);
  for (std::uint32_t left = ul; left > 0;) {
    // 70000 bytes go as 32768, 32768 and 4464.
    const std::uint32_t piece = std::min(left, kChunkBytes);
    if (platform.readFile(fh, at, piece) != piece) return 0;
    at += piece;
    left -= piece;
  }
  return ul;
}

std::uint32_t lwrite(Platform& platform, FileHandle fh, const void* pv, std::uint32_t ul) {
  const auto* at = static_cast<const unsigned char*>(pv);
  for (std::uint32_t left = ul; left > 0;) {
    const std::uint32_t piece = std::min(left, kChunkBytes);
    if (platform.writeFile(fh, at, piece) != piece) return 0;
    at += piece;
    left -= piece;
  }
  return ul;
}

}  // namespace corvane
