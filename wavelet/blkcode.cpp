#include "wavelet/blkcode.h"

#include <cstddef>

namespace corvane {
namespace {

// In depth-first child order the leaf after `previous` in a tree whose every
// split has all four children is reached by dropping the last children that
// are 3, moving the one before them on by one, and descending through
// children 0.
constexpr bool ComesNext(const TreePath& previous, const TreePath& next) {
  TreePath parent = previous;
  while (parent.depth > 0 && parent.child[parent.depth - 1] == kChildCount - 1)
    parent.child[--parent.depth] = 0;
  if (parent.depth == 0) return false;
  ++parent.child[parent.depth - 1];
  if (!next.within(parent)) return false;
  for (std::uint8_t level = parent.depth; level < next.depth; ++level)
    if (next.child[level] != 0) return false;
  return true;
}

// The table must describe such a tree, whose blocks then fill the area
// exactly, one after another: it runs from the first leaf to the last, each
// block the one after the block before it.
constexpr bool BlocksFollowTheTree() {
  const TreePath& first = kBlockPaths.front();
  const TreePath& last = kBlockPaths.back();
  for (std::uint8_t level = 0; level < first.depth; ++level)
    if (first.child[level] != 0) return false;
  for (std::uint8_t level = 0; level < last.depth; ++level)
    if (last.child[level] != kChildCount - 1) return false;
  for (std::size_t k = 0; k + 1 < kBlockPaths.size(); ++k)
    if (!ComesNext(kBlockPaths[k], kBlockPaths[k + 1])) return false;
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
