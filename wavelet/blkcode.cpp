#include "wavelet/blkcode.h"

#include <cstddef>

namespace corvane {
namespace {

// The table must describe a tree whose blocks fill the area exactly, one
// after another: no block inside another, every split region with all four
// children, blocks in depth-first child order, and the dropped region last.
constexpr bool BlocksFollowTheTree() {
  for (std::size_t k = 0; k + 1 < kBlockPaths.size(); ++k)
    if (!kBlockPaths[k].before(kBlockPaths[k + 1]) || kBlockPaths[k + 1].within(kBlockPaths[k]))
      return false;
  for (const TreePath& path : kBlockPaths) {
    TreePath region;
    for (std::uint8_t level = 0; level < path.depth; region = region.then(path.child[level++]))
      for (std::uint8_t c = 0; c < kChildCount; ++c)
        if (BlocksIn(region.then(c)).last < 0) return false;
  }
  return true;
}
static_assert(BlocksFollowTheTree());
static_assert(BlocksIn(kDroppedRegion).last == kBlockCount - 1);
static_assert(kSplitRegions[0].path == TreePath{});

}  // namespace

void DividedBy2(std::int32_t original_len, std::int32_t& lowpass_len,
                std::int32_t& highpass_len) {
  lowpass_len = LowpassLength(original_len);
  highpass_len = HighpassLength(original_len);
}

void ComputeBlkSizeAndAddr(BlockTable& Blocks) {
  const std::int32_t W = Blocks[0].width;
  const std::int32_t H = Blocks[0].height;
  for (std::size_t k = 0; k < Blocks.size(); ++k) {
    Blocks[k].width = static_cast<std::uint16_t>(RegionWidth(kBlockPaths[k], W));
    Blocks[k].height = static_cast<std::uint16_t>(RegionHeight(kBlockPaths[k], H));
  }
  for (std::size_t k = 1; k < Blocks.size(); ++k) {
    const tBLOCK& previous = Blocks[k - 1];
    Blocks[k].blockbuf = previous.blockbuf + std::size_t{previous.width} * previous.height;
  }
}

}  // namespace corvane
