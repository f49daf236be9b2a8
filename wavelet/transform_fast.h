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
// On several workers the image is transformed by bands, each on a thread:
// its share of the two top levels of the split tree; the regions below those
// are split or combined apart, one to a thread. The result does not depend on
// the number of workers. (Whether threads pay for an image at all is the
// caller's to judge: see ThreadsWorthUsing.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/pixel_rows.h"
#include "platform/threads.h"
#include "platform/platform.h"
#include "wavelet/blkcode.h"
#include "wavelet/filter_simd.h"
#include "wavelet/overflow_guard.h"

namespace corvane {

// What the quantizer needs of a block's coefficients, gathered while they are
// written: their exact sum and sum of squares, and their range.
using BlockSums = RowSums;
using BlockSumsTable = std::array<BlockSums, kCodedBlockCount>;

// An 8-bit image as the forward transform reads it: row r at pixels + (r -
// first) * stride, or, unless `rows` is null, at rows[r]. When `source` is
// set, the transform reads the rows from it instead, a chunk at a time, into
// a buffer of its own; if the source fails, the analysis stops there with
// the blocks unfinished, and it is for the caller to notice.
struct InputRows {
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  const std::uint8_t* const* rows = nullptr;
  GrayRowSource* source = nullptr;
  std::size_t first = 0;

  const std::uint8_t* row(std::size_t r) const {
    return rows != nullptr ? rows[r] : pixels + (r - first) * stride;
  }
};

// An 8-bit image as the inverse transform writes it: row r at pixels + (r -
// first) * stride; or, when `sink` is set, handed to it a chunk of rows at a
// time from a buffer of the transform's own. If the sink fails, the
// synthesis stops there, and it is for the caller to notice.
struct OutputRows {
  std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  GrayRowSink* sink = nullptr;
  std::size_t first = 0;

  std::uint8_t* row(std::size_t r) const { return pixels + (r - first) * stride; }
};

// The threads worth starting for a width x height image when `asked` are
// asked for: below a megapixel, starting them and sharing the work costs
// more than they save, and one thread does it all.
unsigned ThreadsWorthUsing(std::uint16_t width, std::uint16_t height, unsigned asked);

// The working memory of the stages, in bytes, for a width x height image on
// `workers` workers: the caller's `memory` below, or what the transform takes
// from the platform when given none.
std::size_t AnalysisBytes(std::uint16_t width, std::uint16_t height, unsigned workers);
std::size_t SynthesisBytes(std::uint16_t width, std::uint16_t height, unsigned workers);

// Fills the coded blocks where Blocks (as ComputeBlkSizeAndAddr gives it for
// the image's size) places them, from the pixels less 128, and their sums.
// `region3`, unless null, receives the finest diagonal quadrant, hi(W) x
// hi(H), which the format drops. The coefficient area must have kSimdPadding
// samples of slack after its last block. The image must lie in the transform's
// domain. `overflows`, unless null, receives the outputs of the analysis whose
// values leave 16 bits and wrap (overflow_guard.h); once it holds any, the
// analysis may stop with the blocks unfinished.
// `memory` holds AnalysisBytes for the image and the runner's workers, from a
// cache line on; its contents need not be anything.
void StreamWaveletTransToBlks(std::byte* memory, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows = nullptr);
// The same with the memory taken from the platform: false when it cannot be
// had; nothing is shown.
bool StreamWaveletTransToBlks(Platform& platform, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows = nullptr);

// Work done beside the synthesis while it rebuilds the regions below the
// bands' levels, which read blocks 0 to 50 alone: `items` calls of `task`,
// side by side with those regions on the runner's workers, all done before
// the regions above, which read blocks 51 to 59, are rebuilt. False from a
// call stops the synthesis there.
struct AlongsideWork {
  std::size_t items = 0;
  std::function<bool(std::size_t item)> task;
};

// Rebuilds the image from the coded blocks where Blocks places them and, unless
// null, the finest diagonal quadrant `region3` (zero when null), and writes
// each rebuilt coefficient plus 128, clamped to 0..255, to the pixels. The
// coefficient area must have kSimdPadding samples of slack after its last
// block. `memory` holds SynthesisBytes, as above. False when the work beside
// it failed.
bool StreamSynthesisToPixels(std::byte* memory, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner, const AlongsideWork& alongside = {});
// The same with the memory taken from the platform: false when it cannot be
// had; nothing is shown.
bool StreamSynthesisToPixels(Platform& platform, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner);

}  // namespace corvane
