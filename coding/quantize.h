// Quantizer design, and the mapping between a group's coefficients and its
// byte stream of bin indices, zero runs and escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/tables.h"
#include "wavelet/blkcode.h"

namespace corvane {

// Chooses Q and Z for all 64 blocks from their variances and `quality`, and
// stores them in quanta.quantaQ/quantaZ and in every block's Q and Z. Leaves
// Dqt and Lq alone. Every block from 0 to 59 gets Q >= 1 and Z >= 0.
void compute_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, double quality);

// Writes the symbol streams of blocks start_blk..end_blk one after another into
// lpWorkingBuf and adds every symbol byte to count (16-bit, wrapping).
// Returns the bytes written, or -1 when they would not fit in lpWorkingBuf.
std::int64_t QuantizeBlk(const BlockTable& Blocks, std::span<std::uint8_t> lpWorkingBuf,
                         int start_blk, int end_blk, SymbolCounts& count);

// Restores the coefficients of blocks start_blk..end_blk from the symbol
// stream; the blocks must hold zeros before. Returns the bytes consumed, or -1
// when the stream ends before the blocks are full.
std::int64_t DequantizeBlk(std::span<const std::uint8_t> lpHuffmanBuf,
                           const BlockTable& Blocks, int start_blk, int end_blk);

}  // namespace corvane
