// Quantizer design, and the mapping between a group's coefficients and its
// byte stream of bin indices, zero runs and escapes (alphabet in symbols.h).
//
// With bin width Q >= 1 and zero-zone bound Z >= 0 a coefficient c maps to:
//   -Z <= c < Z   the zero zone: no index, it joins a zero run; restored as 0
//   c >= Z        bin k = (c - Z) / Q + 1 >= 1, restored to Z + (k - 1) * Q
//   c < -Z        bin k = (c + Z) / Q <= 0,   restored to k * Q - Z
// Divisions truncate toward zero, so every coefficient is restored to the end
// of its bin nearest zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/tables.h"
#include "wavelet/blkcode.h"

namespace corvane {

// Chooses Q and Z for all 64 blocks from their variances and `quality`, and
// stores them in quanta.quantaQ/quantaZ and in every block's Q and Z. Leaves
// Dqt and Lq alone. Every block from 0 to 59 gets Q >= 1 and Z >= 0 for any
// quality the factor dialog can set (1 / 11 to 1 / 1.1).
//
// The arithmetic is plain IEEE double, truncated toward zero: the values land
// in every file, so other builds must not evaluate it in a wider format or
// rearrange it. At quality 0.4 blocks 0 to 3 get Q 25, Z 30.
void compute_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, double quality);

// The steps of compute_quantizer, for versions that gather a block's sums as
// they write it. The rounded mean of `count` coefficients whose signed 32-bit
// (wrapping) total is `total`; the pair of block `number` (0 to 63) for the
// mean squared deviation `variance` of its coefficients from that mean (each
// deviation cut to 16 bits, the sum of squares wrapping at 2^32); and storing
// a pair in both tables.
struct QuantizerPair {
  std::int16_t Q;
  std::int16_t Z;
};
std::int16_t rounded_block_mean(std::int32_t total, std::size_t count);
QuantizerPair quantizer_for_variance(int number, double variance, double quality);
void set_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, int number, QuantizerPair pair);

// Writes the symbol stream of one block into symbol_buf and adds every symbol
// byte to count (16-bit, wrapping). Returns the bytes written, or -1 when they
// would not fit or the block has no usable quantizer (Q < 1 or Z < 0).
std::int64_t quantize_count(const tBLOCK& inBlock, std::span<std::uint8_t> symbol_buf,
                            SymbolCounts& count);

// Writes the symbol streams of blocks start_blk..end_blk one after another into
// lpWorkingBuf and adds every symbol byte to count (16-bit, wrapping).
// Returns the bytes written, or -1 when they would not fit in lpWorkingBuf, a
// block has no usable quantizer, or the block range is outside 0..63.
std::int64_t QuantizeBlk(const BlockTable& Blocks, std::span<std::uint8_t> lpWorkingBuf,
                         int start_blk, int end_blk, SymbolCounts& count);

// Restores the coefficients of one block from the symbol stream at lpinput;
// the block must hold zeros before, since runs are skipped, not written. A run
// reaching past the block's end ends the block. Returns the bytes consumed, or
// -1 when the stream ends before the block is full.
std::int64_t dequantize(std::span<const std::uint8_t> lpinput, const tBLOCK& outBlock);

// Restores the coefficients of blocks start_blk..end_blk from the symbol
// stream; the blocks must hold zeros before. Returns the bytes consumed, or -1
// when the stream ends before the blocks are full or the block range is
// outside 0..63.
std::int64_t DequantizeBlk(std::span<const std::uint8_t> lpHuffmanBuf, const BlockTable& Blocks,
                           int start_blk, int end_blk);

}  // namespace corvane
