// The plain symbol coder: a group's coefficients to its byte stream of bin
// indices, zero runs and escapes, and back, one coefficient at a time, by the
// bin rule of bins.h and the units of symbols.h. The reference the faster
// coders (quantize_fast.h, huffman_fast.h) are measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/tables.h"
#include "wavelet/blkcode.h"

namespace corvane {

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
