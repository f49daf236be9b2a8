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

// Replaces the BMPWidth x BMPHeight coefficients at lpBigBuffer by the coded
// blocks and region 3, and describes the coded blocks in their entries of
// Blocks (their Q and Z become 0; the entries of region 3 are untouched).
// Region 3 follows the last coded block as one block of hi(W) x hi(H)
// coefficients.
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
// (the coded blocks and the start of region 3 are checked against that);
// region 3 must hold zeros. Blocks is left as it was, though it no longer
// describes what the area holds. Results as for WaveletTransToBlks; a table
// that does not describe the layout of a BMPWidth x BMPHeight image is out of
// the domain.
std::int32_t SynthesisWaveletTrans(Platform& platform, const BlockTable& Blocks,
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

}  // namespace corvane
