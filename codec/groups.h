// The three block groups of a compressed file, each with its own count table
// and coded data, and the coding of one group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"

namespace corvane {

// Block numbers, inclusive.
using BlockGroup = BlockRange;

// By regions of the split tree: region 0.0, the rest of region 0 (regions
// 0.1 to 0.3), and regions 1 and 2. Region 3, the finest diagonal details, is
// never coded. Each group is one stretch of the coefficient area.
inline constexpr std::array<BlockGroup, kGroupCount> kBlockGroups{{
    BlocksIn({0, 0}),
    {BlocksIn({0, 1}).first, BlocksIn({0, 3}).last},
    {BlocksIn({1}).first, BlocksIn({2}).last},
}};
static_assert(kBlockGroups[0].first == 0 && kBlockGroups[0].last + 1 == kBlockGroups[1].first &&
              kBlockGroups[1].last + 1 == kBlockGroups[2].first &&
              kBlockGroups[2].last + 1 == kCodedBlockCount);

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
