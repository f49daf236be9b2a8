#include "wavelet/blkcomp.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/memory_block.h"
#include "platform/messages.h"
#include "wavelet/filter.h"
#include "wavelet/overflow_guard.h"

// Both passes work in place: a block's children take exactly the parent's
// coefficients, and every split or combination goes through the caller's
// working area, read whole before the destination is written. Rows and
// columns are gathered into the line buffers, filtered there and scattered
// back. Within the image domain every row and column that is filtered has
// at least kMinFilterLength samples, so the filter bank never refuses one.

namespace corvane {
namespace {

std::size_t Area(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

tBLOCK Describe(std::int16_t* start, std::int32_t width, std::int32_t height) {
  tBLOCK block;
  block.blockbuf = start;
  block.width = static_cast<std::uint16_t>(width);
  block.height = static_cast<std::uint16_t>(height);
  return block;
}

// count samples, stride apart from `first`, into the contiguous `line`.
void Gather(std::int16_t* line, const std::int16_t* first, std::size_t stride,
            std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) line[i] = first[static_cast<std::size_t>(i) * stride];
}

void Scatter(std::int16_t* first, std::size_t stride, const std::int16_t* line,
             std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) first[static_cast<std::size_t>(i) * stride] = line[i];
}

// Children in child order, one after another from the parent's start:
// 0 low/low, 1 high across rows, 2 high down columns, 3 high/high.
void DescribeChildren(const tBLOCK& parent, std::span<tBLOCK, 4> children) {
  std::int32_t lowWidth = 0, highWidth = 0, lowHeight = 0, highHeight = 0;
  DividedBy2(parent.width, lowWidth, highWidth);
  DividedBy2(parent.height, lowHeight, highHeight);
  std::int16_t* start = parent.blockbuf;
  children[0] = Describe(start, lowWidth, lowHeight);
  start += Area(lowWidth, lowHeight);
  children[1] = Describe(start, highWidth, lowHeight);
  start += Area(highWidth, lowHeight);
  children[2] = Describe(start, lowWidth, highHeight);
  start += Area(lowWidth, highHeight);
  children[3] = Describe(start, highWidth, highHeight);
}

// After an analysis into the line buffers: notes whether it wrapped, when
// the pass is watched (the extension scratch is free again by then).
void NoteRange(const LineBuffers& lines, std::int32_t length) {
  if (lines.leftRange != nullptr && !*lines.leftRange &&
      AnalysisLeavesRange(lines.buffer, length, lines.sym_expand))
    *lines.leftRange = true;
}

// Each row of the parent becomes its lowpass band followed by its highpass
// band, in rows of the parent's width in the working area.
void SplitRows(const tBLOCK& parent, std::int32_t lowWidth, std::int32_t highWidth,
               std::int16_t* workingbuf, const LineBuffers& lines) {
  const std::int32_t width = parent.width;
  for (std::int32_t r = 0; r < parent.height; ++r) {
    std::int16_t* row = workingbuf + Area(r, width);
    Gather(lines.buffer, parent.blockbuf + Area(r, width), 1, width);
    VrekFilter(lines.buffer, lines.buftemp, lines.buftemp1, lines.sym_expand, width,
               lowWidth, highWidth);
    NoteRange(lines, width);
    Scatter(row, 1, lines.buftemp, lowWidth);
    Scatter(row + lowWidth, 1, lines.buftemp1, highWidth);
  }
}

// Columns of the working area starting at `firstColumn` (rows `stride`
// apart): the lowpass band of column c goes down column c of `low`, the
// highpass band down column c of `high`.
void SplitColumns(const std::int16_t* firstColumn, std::size_t stride,
                  std::int32_t height, const tBLOCK& low, const tBLOCK& high,
                  const LineBuffers& lines) {
  for (std::int32_t c = 0; c < low.width; ++c) {
    Gather(lines.buffer, firstColumn + c, stride, height);
    VrekFilter(lines.buffer, lines.buftemp, lines.buftemp1, lines.sym_expand, height,
               low.height, high.height);
    NoteRange(lines, height);
    Scatter(low.blockbuf + c, low.width, lines.buftemp, low.height);
    Scatter(high.blockbuf + c, high.width, lines.buftemp1, high.height);
  }
}

// Column c of `low` and of `high` (each read with its own width as the row
// distance) rebuild column c of the working area from `firstColumn`.
void CombineColumns(const tBLOCK& low, const tBLOCK& high, std::int16_t* firstColumn,
                    std::size_t stride, const LineBuffers& lines) {
  const std::int32_t height = low.height + high.height;
  for (std::int32_t c = 0; c < low.width; ++c) {
    Gather(lines.buftemp, low.blockbuf + c, low.width, low.height);
    Gather(lines.buftemp1, high.blockbuf + c, high.width, high.height);
    InvVrekFilter(lines.buftemp, lines.buftemp1, lines.buffer, lines.sym_expand,
                  low.height, high.height, height >> 1, (height + 1) % 2);
    Scatter(firstColumn + c, stride, lines.buffer, height);
  }
}

// Each row of the working area, lowpass band then highpass band, becomes a
// row of the parent stored from `parentStart`.
void CombineRows(const std::int16_t* workingbuf, std::int32_t lowWidth,
                 std::int32_t highWidth, std::int32_t height, std::int16_t* parentStart,
                 const LineBuffers& lines) {
  const std::int32_t width = lowWidth + highWidth;
  for (std::int32_t r = 0; r < height; ++r) {
    // The row runs on from buftemp into buftemp1.
    Gather(lines.buftemp, workingbuf + Area(r, width), 1, width);
    InvVrekFilter(lines.buftemp, lines.buftemp + lowWidth, lines.buffer, lines.sym_expand,
                  lowWidth, highWidth, width >> 1, (width + 1) % 2);
    Scatter(parentStart + Area(r, width), 1, lines.buffer, width);
  }
}

std::uint32_t LineSamples(std::uint16_t BMPWidth, std::uint16_t BMPHeight) {
  return std::uint32_t{std::max(BMPWidth, BMPHeight)} + 10u;
}

LineBuffers CarveLineBuffers(const MemoryBlock& memory, std::uint32_t S) {
  LineBuffers lines;
  lines.buffer = memory.as<std::int16_t>();
  lines.buftemp = lines.buffer + S;
  lines.buftemp1 = lines.buftemp + (S >> 1);
  lines.sym_expand = lines.buftemp1 + (S >> 1);
  return lines;
}

// True when Blocks holds what ComputeBlkSizeAndAddr gives for the image: the
// sizes of the coded blocks and the starts of those and of region 3, all the
// inverse pass reads.
bool DescribesLayoutOf(const BlockTable& Blocks, std::uint16_t BMPWidth,
                       std::uint16_t BMPHeight) {
  if (Blocks[0].blockbuf == nullptr) return false;
  BlockTable expected{};
  expected[0] = Describe(Blocks[0].blockbuf, BMPWidth, BMPHeight);
  ComputeBlkSizeAndAddr(expected);
  for (std::size_t k = 0; k < kCodedBlockCount; ++k) {
    if (Blocks[k].blockbuf != expected[k].blockbuf || Blocks[k].width != expected[k].width ||
        Blocks[k].height != expected[k].height) {
      return false;
    }
  }
  return Blocks[kCodedBlockCount].blockbuf == expected[kCodedBlockCount].blockbuf;
}

// Splits every region of the tree in turn, parents first: a child that is a
// block lands in its entry, one that is split further waits for its turn, and
// the dropped region stays whole after the last coded block.
void SplitImage(const tBLOCK& image, BlockTable& Blocks, std::int16_t* workingbuf,
                const LineBuffers& lines) {
  std::array<tBLOCK, kSplitRegionCount> regions{};
  regions[0] = image;
  for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
    std::array<tBLOCK, kChildCount> children{};
    Split4Blocks(regions[r], children, workingbuf, lines);
    for (std::size_t c = 0; c < children.size(); ++c) {
      const TreeChild& child = kSplitRegions[r].children[c];
      if (child.kind == TreeChild::Kind::Block) Blocks[child.index] = children[c];
      if (child.kind == TreeChild::Kind::Region) regions[child.index] = children[c];
    }
  }
}

// Combines every region in the reverse order, children first, each into the
// place of its first child. The dropped region comes in as one block of its
// own size where its first block starts.
void CombineImage(const BlockTable& Blocks, std::uint16_t BMPWidth, std::uint16_t BMPHeight,
                  std::int16_t* workingbuf, const LineBuffers& lines) {
  std::array<tBLOCK, kSplitRegionCount> regions{};
  for (std::size_t r = kSplitRegionCount; r-- > 0;) {
    std::array<tBLOCK, kChildCount> children{};
    for (std::uint8_t c = 0; c < kChildCount; ++c) {
      const TreeChild& child = kSplitRegions[r].children[c];
      if (child.kind == TreeChild::Kind::Block) {
        children[c] = Blocks[child.index];
      } else if (child.kind == TreeChild::Kind::Region) {
        children[c] = regions[child.index];
      } else {
        const TreePath dropped = kSplitRegions[r].path.then(c);
        children[c] = Describe(Blocks[static_cast<std::size_t>(BlocksIn(dropped).first)].blockbuf,
                               RegionWidth(dropped, BMPWidth), RegionHeight(dropped, BMPHeight));
      }
    }
    Combine4Blocks(children, workingbuf, lines);
    regions[r] = children[0];
  }
}

}  // namespace

std::uint32_t LineBufferBytes(std::uint16_t BMPWidth, std::uint16_t BMPHeight) {
  return 6u * LineSamples(BMPWidth, BMPHeight) + 30u;
}

void Split4Blocks(const tBLOCK& BigBlock, std::span<tBLOCK, 4> SmallBlock,
                  std::int16_t* workingbuf, const LineBuffers& lines) {
  const tBLOCK parent = BigBlock;  // SmallBlock may be the table BigBlock lies in
  DescribeChildren(parent, SmallBlock);
  const std::int32_t lowWidth = SmallBlock[0].width;
  SplitRows(parent, lowWidth, SmallBlock[1].width, workingbuf, lines);
  SplitColumns(workingbuf, parent.width, parent.height, SmallBlock[0], SmallBlock[2], lines);
  SplitColumns(workingbuf + lowWidth, parent.width, parent.height, SmallBlock[1],
               SmallBlock[3], lines);
}

void Combine4Blocks(std::span<tBLOCK, 4> SmallBlock, std::int16_t* workingbuf,
                    const LineBuffers& lines) {
  const std::int32_t lowWidth = SmallBlock[0].width;
  const std::int32_t highWidth = SmallBlock[1].width;
  const std::int32_t width = lowWidth + highWidth;
  const std::int32_t height = SmallBlock[0].height + SmallBlock[2].height;
  const std::size_t stride = static_cast<std::size_t>(width);
  CombineColumns(SmallBlock[0], SmallBlock[2], workingbuf, stride, lines);
  CombineColumns(SmallBlock[1], SmallBlock[3], workingbuf + lowWidth, stride, lines);
  CombineRows(workingbuf, lowWidth, highWidth, height, SmallBlock[0].blockbuf, lines);
  SmallBlock[0].width = static_cast<std::uint16_t>(width);
  SmallBlock[0].height = static_cast<std::uint16_t>(height);
}

std::int32_t WaveletTransToBlks(Platform& platform, std::int16_t* lpBigBuffer,
                                BlockTable& Blocks, std::int16_t* lpWorkingBuf,
                                std::uint16_t BMPWidth, std::uint16_t BMPHeight,
                                bool* leftRange) {
  if (!InTransformDomain(BMPWidth, BMPHeight) || lpBigBuffer == nullptr ||
      lpWorkingBuf == nullptr) {
    return kTransformOutOfDomain;
  }
  const MemoryBlock memory(platform, LineBufferBytes(BMPWidth, BMPHeight));
  if (!memory) {
    ErrorMessage(platform, kMemoryError);
    return kTransformNoMemory;
  }
  LineBuffers lines = CarveLineBuffers(memory, LineSamples(BMPWidth, BMPHeight));
  if (leftRange != nullptr) *leftRange = false;
  lines.leftRange = leftRange;
  SplitImage(Describe(lpBigBuffer, BMPWidth, BMPHeight), Blocks, lpWorkingBuf, lines);
  return kTransformDone;
}

std::int32_t SynthesisWaveletTrans(Platform& platform, const BlockTable& Blocks,
                                   std::int16_t* lpWorkingBuf,
                                   std::uint16_t BMPWidth, std::uint16_t BMPHeight) {
  if (!InTransformDomain(BMPWidth, BMPHeight) || lpWorkingBuf == nullptr ||
      !DescribesLayoutOf(Blocks, BMPWidth, BMPHeight)) {
    return kTransformOutOfDomain;
  }
  const MemoryBlock memory(platform, LineBufferBytes(BMPWidth, BMPHeight));
  if (!memory) {
    ErrorMessage(platform, kMemoryError);
    return kTransformNoMemory;
  }
  const LineBuffers lines = CarveLineBuffers(memory, LineSamples(BMPWidth, BMPHeight));
  CombineImage(Blocks, BMPWidth, BMPHeight, lpWorkingBuf, lines);
  return kTransformDone;
}

}  // namespace corvane
