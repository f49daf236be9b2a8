// The subband transform as a stream: the same blocks, to the bit, as
// WaveletTransToBlks and SynthesisWaveletTrans, computed without the
// image-sized working area and with the image walked once.
//
// Forward, each split of the tree is a stage that takes the rows of its
// parent as they come, filters each row, keeps only the last rows in a small
// ring, and filters the columns of the ring many at a time as soon as enough
// rows are in. Its four children go either straight to their place among the
// blocks or, as rows again, into the stage that splits them further. Nothing
// but the finished blocks is ever written to the coefficient area, and the
// first stage reads the pixels directly, level shift included. The finest
// diagonal quadrant is only computed when asked for.
//
// Inverse, each combination is a stage that rebuilds the rows of its parent
// on demand from the rows of its children (blocks, or stages below), and the
// last stage hands finished image rows to the level shift out.
//
// Rows are handled in chunks, and within a chunk the rows and the columns of
// a stage are split among the runner's workers; the result does not depend on
// their number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/threads.h"
#include "platform/platform.h"
#include "wavelet/blkcode.h"
#include "wavelet/filter_simd.h"
#include "wavelet/overflow_guard.h"

namespace corvane {

// What the quantizer needs of a block's coefficients, gathered while they are
// written: their exact sum and sum of squares, and their range.
struct BlockSums {
  std::int64_t sum = 0;
  std::uint64_t squares = 0;
  std::int16_t min = INT16_MAX;
  std::int16_t max = INT16_MIN;
};
using BlockSumsTable = std::array<BlockSums, kCodedBlockCount>;

// An 8-bit image as the forward transform reads it: rows of `stride` bytes,
// or, unless `rows` is null, row r at rows[r].
struct InputRows {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  const std::uint8_t* const* rows = nullptr;

  const std::uint8_t* row(std::size_t r) const {
    return rows != nullptr ? rows[r] : pixels + r * stride;
  }
};

// An 8-bit image as the inverse transform writes it, in rows of `stride` bytes.
struct OutputRows {
  std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Fills the coded blocks where Blocks (as ComputeBlkSizeAndAddr gives it for
// the image's size) places them, from the pixels less 128, and their sums.
// `region3`, unless null, receives the finest diagonal quadrant, hi(W) x
// hi(H), which the format drops. The coefficient area must have kSimdPadding
// samples of slack after its last block. The image must lie in the transform's
// domain. False when the stages' buffers cannot be had; nothing is shown.
// `overflows`, unless null, receives the outputs of the analysis whose values
// leave 16 bits and wrap (overflow_guard.h); once it holds any, the analysis
// may stop with the blocks unfinished.
bool StreamWaveletTransToBlks(Platform& platform, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows = nullptr);

// Rebuilds the image from the coded blocks where Blocks places them and, unless
// null, the finest diagonal quadrant `region3` (zero when null), and writes
// each rebuilt coefficient plus 128, clamped to 0..255, to the pixels. The
// coefficient area must have kSimdPadding samples of slack after its last
// block. False when the stages' buffers cannot be had; nothing is shown.
bool StreamSynthesisToPixels(Platform& platform, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner);

}  // namespace corvane
