// In-place decomposition of an image into its 64 subband blocks, and the
// reconstruction of the image from them.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "wavelet/blkcode.h"

namespace corvane {

// The smallest width and height the transform takes: below it some row or
// column to be filtered would be shorter than the filter's extension.
inline constexpr std::uint16_t kMinImageSide = 130;

// Results of the two passes.
inline constexpr std::int32_t kTransformDone = 1;
inline constexpr std::int32_t kTransformNoMemory = 0;     // "Memory Error!" shown
inline constexpr std::int32_t kTransformOutOfDomain = -1; // below 130 x 130; nothing done

// Replaces the BMPWidth x BMPHeight coefficients at lpBigBuffer by blocks 0 to
// 59 and region 3, and fills entries 0 to 59 of Blocks (60 to 63 untouched).
// lpWorkingBuf is scratch for BMPWidth x BMPHeight coefficients.
std::int32_t WaveletTransToBlks(Platform& platform, std::int16_t* lpBigBuffer,
                                BlockTable& Blocks, std::int16_t* lpWorkingBuf,
                                std::uint16_t BMPWidth, std::uint16_t BMPHeight);

// Rebuilds the image, row after row, at the start of the coefficient area from
// the blocks that Blocks describes as ComputeBlkSizeAndAddr computes them.
// Blocks no longer describes the blocks afterwards.
std::int32_t SynthesisWaveletTrans(Platform& platform, BlockTable& Blocks,
                                   std::int16_t* lpWorkingBuf,
                                   std::uint16_t BMPWidth, std::uint16_t BMPHeight);

}  // namespace corvane
