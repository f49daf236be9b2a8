// In-place decomposition of an image into its 64 subband blocks, and the
// reconstruction of the image from them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "wavelet/blkcode.h"

namespace corvane {

// The smallest width and height the transform takes: below it some row or
// column to be filtered would be shorter than the filter's extension.
inline constexpr std::uint16_t kMinImageSide = 130;

// Results of the two passes.
inline constexpr std::int32_t kTransformDone = 1;
inline constexpr std::int32_t kTransformNoMemory = 0;     // "Memory Error!" shown
inline constexpr std::int32_t kTransformOutOfDomain = -1; // refused; nothing done

// True for the sizes the transform takes: at least kMinImageSide each way.
inline bool InTransformDomain(std::uint16_t BMPWidth, std::uint16_t BMPHeight) {
  return BMPWidth >= kMinImageSide && BMPHeight >= kMinImageSide;
}

// Replaces the BMPWidth x BMPHeight coefficients at lpBigBuffer by blocks 0 to
// 59 and region 3, and describes the blocks in entries 0 to 59 of Blocks
// (their Q and Z become 0; entries 60 to 63 are untouched).
// Region 3 follows block 59 as one block of hi(W) x hi(H) coefficients.
// lpWorkingBuf is scratch for BMPWidth x BMPHeight coefficients.
// Returns kTransformDone; kTransformNoMemory, after "Memory Error!", when the
// line buffers cannot be had; kTransformOutOfDomain, silently, for sizes
// outside the domain or null buffers. Unless done, nothing has been changed.
// `leftRange`, unless null, is set to whether some output of the analysis
// left 16 bits and wrapped (overflow_guard.h).
std::int32_t WaveletTransToBlks(Platform& platform, std::int16_t* lpBigBuffer,
                                BlockTable& Blocks, std::int16_t* lpWorkingBuf,
                                std::uint16_t BMPWidth, std::uint16_t BMPHeight,
                                bool* leftRange = nullptr);

// Rebuilds the image, row after row, at the start of the coefficient area from
// the blocks that Blocks describes as ComputeBlkSizeAndAddr computes them
// (entries 0 to 59 and the start of entry 60 are checked against that).
// Blocks no longer describes the blocks afterwards: entry 48 describes the
// image. Results as for WaveletTransToBlks; a table that does not describe
// the layout of a BMPWidth x BMPHeight image is out of the domain.
std::int32_t SynthesisWaveletTrans(Platform& platform, BlockTable& Blocks,
                                   std::int16_t* lpWorkingBuf,
                                   std::uint16_t BMPWidth, std::uint16_t BMPHeight);

// Bytes of the line buffers that each pass takes for itself: 6S + 30 with
// S = max(BMPWidth, BMPHeight) + 10, exact for every size.
std::uint32_t LineBufferBytes(std::uint16_t BMPWidth, std::uint16_t BMPHeight);

// --- The steps both passes are built from, for tests and for faster
// versions that must match them bit for bit. They check nothing: every
// block they split or build is at least kMinFilterLength each way, the
// working area holds the block, and children lie as splitting gives them.

// The four line buffers of a pass, carved from one block in this order.
// buftemp and buftemp1 lie back to back, so together they hold a whole row.
struct LineBuffers {
  std::int16_t* buffer = nullptr;      // one row or column, S samples
  std::int16_t* buftemp = nullptr;     // lowpass band, S >> 1 samples
  std::int16_t* buftemp1 = nullptr;    // highpass band, S >> 1 samples
  std::int16_t* sym_expand = nullptr;  // extension scratch, the rest
  bool* leftRange = nullptr;  // set when an analysis wraps; null: not watched
};

// Splits BigBlock into its four children in its own place, rows first, then
// columns, and describes them in SmallBlock (Q and Z set to 0).
void Split4Blocks(const tBLOCK& BigBlock, std::span<tBLOCK, 4> SmallBlock,
                  std::int16_t* workingbuf, const LineBuffers& lines);

// Builds the parent of the four children in their place, columns first, then
// rows; entry 0 then describes the parent.
void Combine4Blocks(std::span<tBLOCK, 4> SmallBlock, std::int16_t* workingbuf,
                    const LineBuffers& lines);

// Splits BigBlock, then the first NumberOfSplit (3 or 4) of its children;
// the children of child i go to entries 4i to 4i + 3. With 3, child 3 stays
// whole and is not recorded.
void Split16Blocks(const tBLOCK& BigBlock, std::span<tBLOCK, 16> SixteenBlocks,
                   std::int16_t* workingbuf, const LineBuffers& lines,
                   std::int32_t NumberOfSplit);

// The inverse: entries 4i to 4i + 3 become entry 4i for i below
// NumberOfSplit, then entries 0, 4, 8 and 12 become entry 0, the whole.
void Combine16Blocks(std::span<tBLOCK, 16> SixteenBlocks, std::int16_t* workingbuf,
                     const LineBuffers& lines, std::int32_t NumberOfSplit);

}  // namespace corvane
