// The three block groups of a compressed file, each with its own count table
// and coded data, and the coding of one group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"

namespace corvane {

struct BlockGroup {
  int first;  // block numbers, inclusive
  int last;
};

// Blocks 60 to 63, the finest diagonal details, are never coded.
inline constexpr std::array<BlockGroup, kGroupCount> kBlockGroups{{{0, 18}, {19, 51}, {52, 59}}};

// Quantizes the group's blocks into `working`, Huffman-codes the stream into
// `symbols`, and sends the count section and the coded bytes to `out`.
CodecError CompressGroup(Platform& platform, CodecState& state, BlockGroup group,
                         std::span<std::uint8_t> working, std::span<std::uint8_t> symbols,
                         ByteSink& out, std::uint32_t& codedBytes);

// Decodes one group whose count section is already in state.hufftable from
// the front of `coded` into `symbols`, then restores its blocks' coefficients.
// `consumed` gets the coded bytes the group took.
CodecError DecompressGroup(Platform& platform, CodecState& state, BlockGroup group,
                           std::span<const std::uint8_t> coded, std::span<std::uint8_t> symbols,
                           std::size_t& consumed);

}  // namespace corvane
