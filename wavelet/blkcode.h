// The fixed layout of subband blocks: a tree of two-dimensional splits cuts a
// W x H image into 64 rectangular blocks that lie one after another, in block
// number order, from the start of the coefficient area.
#pragma once

#include <array>
#include <cstdint>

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

// Band lengths of a sequence of n samples: lowpass (n + 2) >> 1, highpass
// (n - 1) >> 1. Lengths are carried in 32 bits so that every size up to
// 65535 stays exact.
void DividedBy2(std::int32_t original_len, std::int32_t& lowpass_len,
                std::int32_t& highpass_len);
// Two successive halvings: lo(lo(len)), hi(lo(len)), lo(hi(len)), hi(hi(len)).
void DividedBy4(std::int32_t len, std::int32_t& len00, std::int32_t& len01,
                std::int32_t& len10, std::int32_t& len11);

// On entry Blocks[0] holds the start of the coefficient area in blockbuf, W in
// width and H in height. On return every entry's width and height, and the
// blockbuf of entries 1 to 63, describe the layout. Q and Z are left alone.
// Meant for the sizes the transform takes (kMinImageSide and up each way): in
// very small images halving reaches lengths of 0 and below, and the starts
// would run past the area.
void ComputeBlkSizeAndAddr(BlockTable& Blocks);

}  // namespace corvane
