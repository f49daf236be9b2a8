#include "codec/workspace.h"

#include <limits>

namespace corvane {

std::uint64_t Workspace::BytesFor(std::uint64_t pixelCount) {
  // The symbol area is N - 16 bytes; any image of the codec's domain is far
  // larger than that.
  if (pixelCount <= 16) return 0;
  if (pixelCount > std::numeric_limits<std::size_t>::max() / 5) return 0;
  return 5 * pixelCount;
}

Workspace::Workspace(Platform& platform, std::uint64_t pixelCount) {
  const std::uint64_t bytes = BytesFor(pixelCount);
  if (bytes == 0) return;
  MemoryBlock block(platform, static_cast<std::size_t>(bytes));
  if (!block) return;
  n_ = static_cast<std::size_t>(pixelCount);
  block_ = std::move(block);
}

}  // namespace corvane
