/*
 * Checks how an image's coefficient area is divided into its table of blocks: the band lengths,
 * the tree of splits, and the size and start of each block. Expected sizes come from a literal
 * table for 512 x 480 and, for other sizes, from a walk down the same paths with a separate copy
 * of the halving rules. The layout tests put the image's start and sides into entry 0, let
 * ComputeBlkSizeAndAddr turn that into the whole table, and compare. The tables hold raw pointers
 * into a coefficient vector, which must outlive them.
 */
#include "wavelet/blkcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

struct BlockShape {
  std::string_view path;  // child numbers from the whole image down
  std::uint16_t width;    // for 512 x 480
  std::uint16_t height;
};

// Every block with its place in the tree and its size in a 512 x 480 image.
constexpr BlockShape kBlocks512x480[kBlockCount] = {
    {"00000", 17, 16},  {"00001", 16, 16},  {"00002", 17, 15},  {"00003", 16, 15},
    {"0001", 32, 31},   {"0002", 33, 30},   {"0003", 32, 30},   {"0010", 33, 31},
    {"0011", 31, 31},   {"0012", 33, 30},   {"0013", 31, 30},   {"0020", 33, 31},
    {"0021", 32, 31},   {"0022", 33, 29},   {"0023", 32, 29},   {"0030", 33, 31},
    {"0031", 31, 31},   {"0032", 33, 29},   {"0033", 31, 29},   {"0100", 33, 31},
    {"0101", 32, 31},   {"0102", 33, 30},   {"0103", 32, 30},   {"0110", 32, 31},
    {"0111", 31, 31},   {"0112", 32, 30},   {"0113", 31, 30},   {"0120", 33, 31},
    {"0121", 32, 31},   {"0122", 33, 29},   {"0123", 32, 29},   {"0130", 32, 31},
    {"0131", 31, 31},   {"0132", 32, 29},   {"0133", 31, 29},   {"0200", 33, 31},
    {"0201", 32, 31},   {"0202", 33, 30},   {"0203", 32, 30},   {"0210", 33, 31},
    {"0211", 31, 31},   {"0212", 33, 30},   {"0213", 31, 30},   {"0220", 33, 30},
    {"0221", 32, 30},   {"0222", 33, 29},   {"0223", 32, 29},   {"0230", 33, 30},
    {"0231", 31, 30},   {"0232", 33, 29},   {"0233", 31, 29},   {"03", 128, 120},
    {"10", 128, 121},   {"11", 127, 121},   {"12", 128, 120},   {"13", 127, 120},
    {"20", 129, 120},   {"21", 128, 120},   {"22", 129, 119},   {"23", 128, 119},
    {"30", 128, 120},   {"31", 127, 120},   {"32", 128, 119},   {"33", 127, 119},
};

// The two lengths add up to n for odd and even n alike, so a split neither loses nor adds a
// coefficient: 10 gives 6 and 4, 11 gives 6 and 5.
std::int32_t Lowpass(std::int32_t n) { return (n + 2) >> 1; }
std::int32_t Highpass(std::int32_t n) { return (n - 1) >> 1; }

// A block's size straight from its path: the width takes the highpass
// length at child numbers 1 and 3, the height at 2 and 3.
std::pair<std::int32_t, std::int32_t> SizeFromPath(std::string_view path, std::int32_t W,
                                                   std::int32_t H) {
  // Each digit halves both sides once, from the image down. For 512 x 480 and path 03, child 0
  // gives 257 x 241, then child 3 takes the highpass length of both, 128 x 120.
  for (const char child : path) {
    const int c = child - '0';
    W = (c == 1 || c == 3) ? Highpass(W) : Lowpass(W);
    H = (c == 2 || c == 3) ? Highpass(H) : Lowpass(H);
  }
  return {W, H};
}

// Keeps the coefficients beside the table that points into them. Moving a Layout keeps the
// vector's storage and so the pointers, but a copy's table would still point into the original's
// area.
struct Layout {
  std::vector<std::int16_t> area;
  BlockTable blocks{};
};

// The table for a W x H image over a coefficient area of at least W x H,
// with marks in the fields that must be left alone.
BlockTable TableOf(std::int16_t* area, std::uint16_t W, std::uint16_t H) {
  BlockTable blocks{};
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    // Q counts up from 1 and Z down from -1, so no entry holds a zero or its neighbour's value,
    // and a cleared or shifted field shows up in the comparison.
    blocks[k].Q = static_cast<std::int16_t>(k + 1);
    blocks[k].Z = static_cast<std::int16_t>(-1 - static_cast<int>(k));
  }
  // Entry 0 serves twice: it carries the whole image in, and ComputeBlkSizeAndAddr overwrites it
  // with block 0. For 512 x 480 its size goes from the full image to 17 x 16.
  blocks[0].blockbuf = area;
  blocks[0].width = W;
  blocks[0].height = H;
  ComputeBlkSizeAndAddr(blocks);
  return blocks;
}

Layout LayoutOf(std::uint16_t W, std::uint16_t H) {
  Layout layout;
  layout.area.resize(std::size_t{W} * H);
  layout.blocks = TableOf(layout.area.data(), W, H);
  return layout;
}

// Widened before multiplying, since two 16-bit sides near 65535 would overflow an int.
std::size_t Area(const tBLOCK& block) { return std::size_t{block.width} * block.height; }

TEST(BandLengths, HalveIntoLowpassAndHighpass) {
  struct Case {
    std::int32_t n, lowpass, highpass;
  };
  // 65535 gives a lowpass length of 32768, past the signed 16-bit range. 1 leaves an empty
  // highpass band, and 0 gives a highpass length of -1, as the shift rounds down.
  const Case cases[] = {{10, 6, 4},    {11, 6, 5},         {251, 126, 125}, {500, 251, 249},
                        {130, 66, 64}, {65535, 32768, 32767}, {1, 1, 0},    {0, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::int32_t lowpass = 0, highpass = 0;
    DividedBy2(c.n, lowpass, highpass);
    EXPECT_EQ(lowpass, c.lowpass);
    EXPECT_EQ(highpass, c.highpass);
  }
}

std::string PathText(const TreePath& path) {
  std::string text;
  for (std::uint8_t level = 0; level < path.depth; ++level)
    text += static_cast<char>('0' + path.child[level]);
  return text;
}

TEST(SplitTree, EveryBlockHasItsPath) {
  for (std::size_t k = 0; k < kBlockCount; ++k)
    EXPECT_EQ(PathText(kBlockPaths[k]), kBlocks512x480[k].path) << "block " << k;
}

// The regions split, parents first, each child a block, a region split
// further or the dropped quadrant; and the ranges of blocks regions hold.
TEST(SplitTree, RegionsAndTheirBlocks) {
  std::vector<std::string> split;
  std::string children;
  for (const SplitRegion& region : kSplitRegions) {
    split.push_back(PathText(region.path));
    for (const TreeChild& child : region.children) {
      switch (child.kind) {
        case TreeChild::Kind::Block: children += "b" + std::to_string(child.index) + " "; break;
        case TreeChild::Kind::Region: children += "r" + std::to_string(child.index) + " "; break;
        case TreeChild::Kind::Dropped: children += "- "; break;
      }
    }
  }
  // A region's number is its position in this list, and the r entries below refer to it: r8 is
  // path 01, r13 is 02, r18 is 1.
  EXPECT_EQ(split, (std::vector<std::string>{"",    "0",   "00",  "000",  "0000", "001", "002",
                                             "003", "01",  "010", "011",  "012",  "013", "02",
                                             "020", "021", "022", "023",  "1",    "2"}));
  EXPECT_EQ(children,
            "r1 r18 r19 - "                    // the image
            "r2 r8 r13 b51 "                   // region 0
            "r3 r5 r6 r7 r4 b4 b5 b6 "         // 0.0 and 0.0.0
            "b0 b1 b2 b3 "                     // 0.0.0.0
            "b7 b8 b9 b10 b11 b12 b13 b14 b15 b16 b17 b18 "
            "r9 r10 r11 r12 b19 b20 b21 b22 b23 b24 b25 b26 b27 b28 b29 b30 b31 b32 b33 b34 "
            "r14 r15 r16 r17 b35 b36 b37 b38 b39 b40 b41 b42 b43 b44 b45 b46 b47 b48 b49 b50 "
            "b52 b53 b54 b55 b56 b57 b58 b59 ");  // regions 1 and 2
  EXPECT_EQ(kCodedBlockCount, 60);
  EXPECT_EQ(kCoarsestBlocks, (BlockRange{0, 3}));
  // Ranges include both ends. Region 0 ends at 51 because block 51 is its unsplit child 3. The
  // dropped quadrant still has block numbers, 60 to 63, just past the 60 coded ones.
  EXPECT_EQ(BlocksIn({0, 0}), (BlockRange{0, 18}));
  EXPECT_EQ(BlocksIn({0}), (BlockRange{0, 51}));
  EXPECT_EQ(BlocksIn({2}), (BlockRange{56, 59}));
  EXPECT_EQ(BlocksIn(kDroppedRegion), (BlockRange{60, 63}));
}

TEST(BlockLayout, GivesEveryBlockOf512x480ItsSize) {
  const Layout layout = LayoutOf(512, 480);
  for (std::size_t k = 0; k < kBlockCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(layout.blocks[k].width, kBlocks512x480[k].width);
    EXPECT_EQ(layout.blocks[k].height, kBlocks512x480[k].height);
  }
}

// Widths depend on W only and heights on H only, so a sweep of each with
// varying partners covers every size in the range.
TEST(BlockLayout, FollowsTheTreeAndFillsTheAreaAtEverySize) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;
  for (std::uint16_t n = 130; n <= 1100; ++n) {
    const auto partner = static_cast<std::uint16_t>(130 + (n * 37) % 311);
    sizes.emplace_back(n, partner);
    sizes.emplace_back(partner, n);
  }
  for (const std::uint16_t big : std::initializer_list<std::uint16_t>{4095, 10907, 10908, 32767, 65534, 65535}) {
    sizes.emplace_back(big, 130);
    sizes.emplace_back(131, big);
  }
  std::size_t largest = 0;
  for (const auto& [W, H] : sizes) largest = std::max(largest, std::size_t{W} * H);
  // One area serves every size in turn, as big as the largest of them, 131 x 65535.
  std::vector<std::int16_t> area(largest);

  for (const auto& [W, H] : sizes) {
    SCOPED_TRACE(::testing::Message() << W << " x " << H);
    const BlockTable blocks = TableOf(area.data(), W, H);
    const std::int16_t* expectedStart = area.data();
    for (std::size_t k = 0; k < kBlockCount; ++k) {
      const tBLOCK& block = blocks[k];
      const auto [width, height] = SizeFromPath(kBlocks512x480[k].path, W, H);
      ASSERT_EQ(block.width, width) << "block " << k;
      ASSERT_EQ(block.height, height) << "block " << k;
      // Blocks lie back to back in table order: at 512 x 480 block 0 holds 17 * 16 = 272
      // coefficients, so block 1 starts at 272.
      ASSERT_EQ(block.blockbuf, expectedStart) << "block " << k;
      ASSERT_EQ(block.Q, static_cast<std::int16_t>(k + 1));
      ASSERT_EQ(block.Z, static_cast<std::int16_t>(-1 - static_cast<int>(k)));
      expectedStart += Area(block);
    }
    // Ending exactly at W x H shows that the blocks cover the area with no gap, overlap or
    // remainder.
    ASSERT_EQ(expectedStart, area.data() + std::size_t{W} * H);
  }
}

TEST(BlockLayout, KnownSizes) {
  struct Case {
    std::uint16_t W, H;
    std::size_t block;
    std::uint16_t width, height;
  };
  // Block 0 takes the lowpass length five times: 500, 251, 126, 64, 33, 17. Block 1 differs in the
  // last step of its width only, where 33 gives the highpass length 16.
  const Case cases[] = {
      {500, 500, 0, 17, 17},  {500, 500, 1, 16, 17}, {500, 500, 51, 125, 125},
      {417, 389, 0, 14, 14},  {417, 389, 51, 104, 97},
      {130, 130, 0, 6, 6},    {130, 130, 1, 4, 6},   {130, 130, 51, 32, 32},
      {512, 480, 52, 128, 121}, {512, 480, 56, 129, 120},
      {480, 512, 52, 120, 129}, {480, 512, 56, 121, 128},  // the rules swap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H << " block " << c.block);
    const Layout layout = LayoutOf(c.W, c.H);
    EXPECT_EQ(layout.blocks[c.block].width, c.width);
    EXPECT_EQ(layout.blocks[c.block].height, c.height);
  }
}

TEST(BlockLayout, RegionThreeIsTheLastQuarterOfTheArea) {
  struct Case {
    std::uint16_t W, H, width, height;
  };
  const Case cases[] = {{512, 480, 255, 239}, {500, 500, 249, 249}, {417, 389, 208, 194}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H);
    const Layout layout = LayoutOf(c.W, c.H);
    const BlockTable& b = layout.blocks;
    // Blocks 60 and 61 lie side by side, 60 and 62 one above the other, so these sums give the
    // region's sides. At 512 x 480 they are 255 x 239, the last 60945 coefficients of the area.
    EXPECT_EQ(b[60].width + b[61].width, c.width);
    EXPECT_EQ(b[60].height + b[62].height, c.height);
    EXPECT_EQ(b[60].blockbuf + std::size_t{c.width} * c.height, layout.area.data() + layout.area.size());
  }
}

TEST(BlockLayout, SmallestImageHasNoBlockBelowFourEitherWay) {
  // A side of 130 shrinks through 66, 34, 18 and 10 to 6 or 4, which makes block 3, at 4 x 4, the
  // smallest.
  const Layout layout = LayoutOf(130, 130);
  for (const tBLOCK& block : layout.blocks) {
    EXPECT_GE(block.width, 4);
    EXPECT_GE(block.height, 4);
  }
}

}  // namespace
}  // namespace corvane
