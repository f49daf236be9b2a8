// The Huffman group coder of huffman.h, faster and with the same bytes: codes
// are written 64 bits at a time, and decoding looks up several bits at once,
// walking the tree bit by bit only past the table's depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/huffman.h"
#include "coding/huffman_tree.h"
#include "platform/platform.h"
#include "wavelet/blkcode.h"

namespace corvane {

// Codes a well-formed stream, every symbol of which has a code, and the end
// symbol into `out`, which holds the coded bytes and 8 more.
void EncodeStreamFast(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out);

// A piece of a group's stream coded on its own, as if `startBit` bits (0 to 7)
// of zeros came before it, and the end symbol after it when `last`: OR-ed
// into place over the pieces before it at bit (8 k + startBit), the pieces of
// a stream give its coded bytes. `out` holds ceil((startBit + bits) / 8)
// bytes and 8 more.
void EncodeStreamPart(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out, unsigned startBit, bool last);

// Decodes a group's coded data with the code of `count` and restores its
// blocks first..last at once, as HuffmanDecodeBlk followed by DequantizeBlk
// would with a symbol buffer of `streamRoom` bytes over blocks of zeros:
// every coefficient of the blocks is written, and nothing outside them.
// Damaged for data that runs out before the end symbol, a stream longer than
// streamRoom, or one that ends before the blocks are full; NoMemory when the
// decoder's tables cannot be had. `consumed` gets the coded bytes read up to
// the end symbol.
CoderStatus DecodeGroupFast(Platform& platform, std::span<const std::uint8_t> coded,
                            const SymbolCounts& count, const BlockTable& Blocks, int first,
                            int last, std::size_t streamRoom, std::size_t& consumed);

// The same with the decoder's tables in `scratch`, GroupDecoderBytes() from a
// cache line on.
std::size_t GroupDecoderBytes();
CoderStatus DecodeGroupFast(std::byte* scratch, std::span<const std::uint8_t> coded,
                            const SymbolCounts& count, const BlockTable& Blocks, int first,
                            int last, std::size_t streamRoom, std::size_t& consumed);

}  // namespace corvane
