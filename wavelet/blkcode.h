// The fixed layout of subband blocks: a tree of two-dimensional splits cuts a
// W x H image into 64 rectangular blocks that lie one after another, in block
// number order, from the start of the coefficient area.
//
// The tree is written down once, as the path of every block (kBlockPaths);
// everything else about it (the sizes, which regions the transform splits,
// the ranges of blocks a region holds) is derived from that table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace corvane {

// One subband block. Its width x height coefficients are contiguous, row
// after row: row r, column c is blockbuf[r * width + c].
struct tBLOCK {
  std::int16_t* blockbuf = nullptr;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t Q = 0;  // quantizer bin width
  std::int16_t Z = 0;  // zero-zone bound
};

inline constexpr int kBlockCount = 64;
using BlockTable = std::array<tBLOCK, kBlockCount>;

// Band lengths of a sequence of n samples, with arithmetic shifts.
constexpr std::int32_t LowpassLength(std::int32_t n) {
  return static_cast<std::int32_t>((std::int64_t{n} + 2) >> 1);
}
constexpr std::int32_t HighpassLength(std::int32_t n) {
  return static_cast<std::int32_t>((std::int64_t{n} - 1) >> 1);
}

// The same, through the two results: lowpass (n + 2) >> 1, highpass
// (n - 1) >> 1. Lengths are carried in 32 bits so that every size up to
// 65535 stays exact.
void DividedBy2(std::int32_t original_len, std::int32_t& lowpass_len,
                std::int32_t& highpass_len);

// --- The split tree.
//
// Splitting a region gives four children, numbered by the bands they take:
//   0  lowpass across the rows, lowpass down the columns
//   1  highpass across the rows, lowpass down the columns
//   2  lowpass across the rows, highpass down the columns
//   3  highpass both ways
// They take the parent's place in the coefficient area, one after another in
// child order. A region is named by its path, the child numbers that lead to
// it from the whole image, one per level of splitting.
inline constexpr int kChildCount = 4;
inline constexpr int kDeepestLevel = 5;

constexpr bool HighAcrossRows(std::uint8_t child) { return (child & 1u) != 0; }
constexpr bool HighDownColumns(std::uint8_t child) { return (child & 2u) != 0; }

struct TreePath {
  std::uint8_t depth = 0;  // levels of splitting; 0 is the whole image
  std::array<std::uint8_t, kDeepestLevel> child{};

  constexpr TreePath(std::initializer_list<std::uint8_t> children = {}) {
    for (const std::uint8_t c : children) child[depth++] = c;
  }
  constexpr bool operator==(const TreePath&) const = default;

  // The path of child `c` of this region.
  constexpr TreePath then(std::uint8_t c) const {
    TreePath next = *this;
    next.child[next.depth++] = c;
    return next;
  }
  // True when this region lies inside `region` (or is it).
  constexpr bool within(const TreePath& region) const {
    if (region.depth > depth) return false;
    for (std::uint8_t level = 0; level < region.depth; ++level)
      if (child[level] != region.child[level]) return false;
    return true;
  }
};

// A region's width and height in a W x H image: the width takes the
// highpass length at every level that is highpass across the rows, the
// height at every level that is highpass down the columns.
constexpr std::int32_t RegionWidth(const TreePath& path, std::int32_t W) {
  for (std::uint8_t level = 0; level < path.depth; ++level)
    W = HighAcrossRows(path.child[level]) ? HighpassLength(W) : LowpassLength(W);
  return W;
}
constexpr std::int32_t RegionHeight(const TreePath& path, std::int32_t H) {
  for (std::uint8_t level = 0; level < path.depth; ++level)
    H = HighDownColumns(path.child[level]) ? HighpassLength(H) : LowpassLength(H);
  return H;
}

// The tree, as the path of every block. The image is split into regions 0
// to 3; regions 0, 1 and 2 are split again; regions 0.0, 0.1 and 0.2 twice
// more, and 0.0.0.0 once more still. Region 3, the finest diagonal details,
// is never split by the transform and never coded: blocks 60 to 63 are the
// quarters it would have, and only lay out the end of the area.
inline constexpr std::array<TreePath, kBlockCount> kBlockPaths = {{
    // region 0.0.0.0: blocks 0 to 3
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 3},
    // the rest of region 0.0: blocks 4 to 18
    {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3},
    {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 0, 1, 3},
    {0, 0, 2, 0}, {0, 0, 2, 1}, {0, 0, 2, 2}, {0, 0, 2, 3},
    {0, 0, 3, 0}, {0, 0, 3, 1}, {0, 0, 3, 2}, {0, 0, 3, 3},
    // region 0.1: blocks 19 to 34
    {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {0, 1, 0, 3},
    {0, 1, 1, 0}, {0, 1, 1, 1}, {0, 1, 1, 2}, {0, 1, 1, 3},
    {0, 1, 2, 0}, {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 1, 2, 3},
    {0, 1, 3, 0}, {0, 1, 3, 1}, {0, 1, 3, 2}, {0, 1, 3, 3},
    // region 0.2: blocks 35 to 50
    {0, 2, 0, 0}, {0, 2, 0, 1}, {0, 2, 0, 2}, {0, 2, 0, 3},
    {0, 2, 1, 0}, {0, 2, 1, 1}, {0, 2, 1, 2}, {0, 2, 1, 3},
    {0, 2, 2, 0}, {0, 2, 2, 1}, {0, 2, 2, 2}, {0, 2, 2, 3},
    {0, 2, 3, 0}, {0, 2, 3, 1}, {0, 2, 3, 2}, {0, 2, 3, 3},
    // region 0.3: block 51
    {0, 3},
    // regions 1 and 2: blocks 52 to 59
    {1, 0}, {1, 1}, {1, 2}, {1, 3},
    {2, 0}, {2, 1}, {2, 2}, {2, 3},
    // region 3, never coded: blocks 60 to 63
    {3, 0}, {3, 1}, {3, 2}, {3, 3},
}};

inline constexpr TreePath kDroppedRegion{3};

// Blocks first to last, inclusive.
struct BlockRange {
  int first = 0;
  int last = -1;
  constexpr bool operator==(const BlockRange&) const = default;
};

// The blocks that lie inside `region`; they are consecutive.
constexpr BlockRange BlocksIn(const TreePath& region) {
  BlockRange range{kBlockCount, -1};
  for (int k = 0; k < kBlockCount; ++k) {
    if (!kBlockPaths[static_cast<std::size_t>(k)].within(region)) continue;
    if (range.first == kBlockCount) range.first = k;
    range.last = k;
  }
  return range;
}

// Blocks 0 to kCodedBlockCount - 1 carry data; the rest lie in region 3.
inline constexpr int kCodedBlockCount = BlocksIn(kDroppedRegion).first;

// The blocks of the coarsest lowpass region, the end of the all-lowpass
// chain: their steps do not follow their content.
inline constexpr BlockRange kCoarsestBlocks = BlocksIn({0, 0, 0, 0});

// What one child of a region the transform splits is.
struct TreeChild {
  enum class Kind : std::uint8_t { Block, Region, Dropped };
  Kind kind = Kind::Dropped;
  std::uint8_t index = 0;  // Block: its number; Region: its place in kSplitRegions
};

// A region the transform splits, and its four children.
struct SplitRegion {
  TreePath path;
  std::array<TreeChild, kChildCount> children{};
};

namespace tree_detail {

// The transform splits every region that lies above a coded block.
constexpr bool IsSplit(const TreePath& region) {
  for (int k = 0; k < kCodedBlockCount; ++k) {
    const TreePath& path = kBlockPaths[static_cast<std::size_t>(k)];
    if (path.depth > region.depth && path.within(region)) return true;
  }
  return false;
}

// Each region the transform splits, parents before children, from `region`.
template <typename Visit>
constexpr void ForEachSplitRegion(const TreePath& region, Visit& visit) {
  visit(region);
  for (std::uint8_t c = 0; c < kChildCount; ++c)
    if (IsSplit(region.then(c))) ForEachSplitRegion(region.then(c), visit);
}

constexpr std::size_t CountSplitRegions() {
  std::size_t count = 0;
  auto counter = [&](const TreePath&) { ++count; };
  ForEachSplitRegion(TreePath{}, counter);
  return count;
}

template <std::size_t Count>
constexpr std::array<SplitRegion, Count> SplitRegions() {
  std::array<SplitRegion, Count> regions{};
  std::size_t count = 0;
  auto collect = [&](const TreePath& path) { regions[count++].path = path; };
  ForEachSplitRegion(TreePath{}, collect);
  for (SplitRegion& region : regions) {
    for (std::uint8_t c = 0; c < kChildCount; ++c) {
      const TreePath child = region.path.then(c);
      TreeChild& entry = region.children[c];
      for (std::size_t r = 0; r < Count; ++r)
        if (regions[r].path == child) entry = {TreeChild::Kind::Region, static_cast<std::uint8_t>(r)};
      for (int k = 0; k < kCodedBlockCount; ++k)
        if (kBlockPaths[static_cast<std::size_t>(k)] == child)
          entry = {TreeChild::Kind::Block, static_cast<std::uint8_t>(k)};
    }
  }
  return regions;
}

}  // namespace tree_detail

// The regions the transform splits, in depth-first order: the whole image
// first, every region before the regions inside it. The forward transform
// splits each in turn; the inverse combines them in the reverse order.
inline constexpr std::size_t kSplitRegionCount = tree_detail::CountSplitRegions();
inline constexpr std::array<SplitRegion, kSplitRegionCount> kSplitRegions =
    tree_detail::SplitRegions<kSplitRegionCount>();

// On entry Blocks[0] holds the start of the coefficient area in blockbuf, W in
// width and H in height. On return every entry's width and height, and the
// blockbuf of entries 1 to 63, describe the layout. Q and Z are left alone.
// Meant for the sizes the transform takes (kMinImageSide and up each way): in
// very small images halving reaches lengths of 0 and below, and the starts
// would run past the area.
void ComputeBlkSizeAndAddr(BlockTable& Blocks);

}  // namespace corvane
