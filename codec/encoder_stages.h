// The stages of the streamed encoder that encoders choosing the blocks'
// quantizers themselves share with it (the optimising encoder and the size
// targets): the area the transform writes the coded blocks into, and coding
// and sending them once every block has its Q and Z. Between the two the
// caller runs the streamed transform (transform_fast.h) and designs the
// quantizers, by compute_quantizer's rule (DesignQuantizerFromSums) or its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "codec/codec_arena.h"
#include "coding/huffman_tree.h"
#include "coding/stored_counts.h"
#include "coding/symbol_counts.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/blkcode.h"

namespace corvane {

// Samples of the coded blocks of a width x height image (all but region 3)
// and of the kernels' slack after them.
std::size_t CodedAreaSamples(std::uint16_t width, std::uint16_t height);

// Blocks laid out over `coefficients`, the coded blocks of a width x height
// image (CodedAreaSamples of them).
void LayOutBlocksAt(std::int16_t* coefficients, std::uint16_t width, std::uint16_t height,
                    BlockTable& Blocks);

// The area of the coded blocks of a width x height image, with the kernels'
// slack after them, and Blocks laid out in it (the blocks of region 3 get their
// sizes; their places lie past the area and are never used). Empty when the
// memory is not available.
MemoryBlock CodedBlockArea(Platform& platform, std::uint16_t width, std::uint16_t height,
                           BlockTable& Blocks);

// What coding one group takes: a bit per coefficient of the largest block
// for the zero zone, the tree and code, and rooms for the symbol stream and
// the coded bytes that nearly every image's groups fit (one that does not
// takes more from the platform).
struct GroupCoderMemory {
  std::uint64_t* zoneBits = nullptr;
  NodeTable* nodes = nullptr;
  CodeTable* codes = nullptr;
  std::span<std::uint8_t> stream;
  // 8 bytes of slack after it; empty: the coded bytes go over the group's
  // own coefficients, once they are quantized.
  std::span<std::uint8_t> coded;
};

// What coding the groups block by block on several workers takes: per block
// a room for its symbol stream, which nearly every block fits (one that does
// not takes more from the platform), and its counts; per worker the zero-zone
// bits of the largest block; per group the tree and code.
struct BlockCoderMemory {
  std::array<std::span<std::uint8_t>, kCodedBlockCount> rooms{};
  SymbolTotals* counts = nullptr;  // per coded block
  std::uint64_t* zoneBits = nullptr;
  std::size_t zoneWords = 0;  // per worker
  NodeTable* nodes = nullptr;  // per group
  CodeTable* codes = nullptr;  // per group
};

// The streamed encoder's working memory for one image, laid out in one block:
// the coded blocks with the kernels' slack, the transform's stages, and the
// coders: one group coder on one worker, the block coders on several.
struct EncoderMemory {
  std::int16_t* coefficients = nullptr;
  std::byte* stages = nullptr;
  std::array<GroupCoderMemory, kGroupCount> coders{};
  std::size_t coderCount = 1;  // groups coded at once
  BlockCoderMemory blocks;     // with workers, blocks coded at once
  unsigned workers = 1;
};

// Lays the encoder's memory for a width x height image on `workers` workers
// out in the arena, and Blocks in it as CodedBlockArea does; the coded bytes
// of each group go over its coefficients, so that the blocks are of no
// further use once they are written. False when the memory is not
// available.
bool LayOutEncoder(CodecArena& arena, std::uint16_t width, std::uint16_t height, unsigned workers,
                   EncoderMemory& memory, BlockTable& Blocks);

// Sends the quantizer section and the three groups of state.Blocks, each
// quantized with its block's Q and Z and Huffman-coded with the counts
// `rule` chooses, to `out`, each group as soon as it is coded when they are
// coded one at a time; on several workers the blocks are coded side by side,
// the same bytes. The coefficient area must have kSimdPadding samples of
// slack after the last block.
CodecError WriteCodedBlocks(Platform& platform, CodecState& state, const EncoderMemory& memory,
                            std::size_t pixels, ByteSink& out, CodecRun& run, TaskRunner& runner,
                            CountRule rule = CountRule::AsCounted);

// The same with the coders' memory taken from the platform.
CodecError WriteCodedBlocks(Platform& platform, CodecState& state, std::size_t pixels,
                            ByteSink& out, CodecRun& run, TaskRunner& runner,
                            CountRule rule = CountRule::AsCounted);

}  // namespace corvane
