// The streamed engine behind CompressImage and DecompressContents: the same
// files and the same pixels as the plain stages, in less time and memory.
//
// Its working memory is the coded blocks alone (blocks 0 to 59, not the
// dropped quadrant), the transform's small stage buffers, and per group the
// symbol stream and the coded bytes; sizes and results are checked as the
// plain stages check them, and fail with the same reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// Arguments as CompressImage's, already checked against the domain.
CodecError StreamCompressImage(Platform& platform, CodecState& state, const GrayImageView& image,
                               double quality, ByteSink& out, CodecRun& run, unsigned threads);

// Arguments as DecompressContents', already checked against the domain.
CodecError StreamDecompressContents(Platform& platform, CodecState& state,
                                    std::span<const std::uint8_t> contents, std::uint16_t width,
                                    std::uint16_t height, std::uint8_t* pixels,
                                    std::size_t stride, CodecRun& run, unsigned threads);

// The stages of StreamCompressImage, for encoders that choose the blocks'
// quantizers themselves.
//
// The area of blocks 0 to 59 of a width x height image, with the kernels'
// slack after them, and Blocks laid out in it (blocks 60 to 63 get their
// sizes; their places lie past the area and are never used). Empty when the
// memory is not available.
MemoryBlock CodedBlockArea(Platform& platform, std::uint16_t width, std::uint16_t height,
                           BlockTable& Blocks);

// The default quantizers for `quality` from the sums the transform gathered:
// the Q and Z compute_quantizer gives, in state.quanta and state.Blocks.
void DesignQuantizerFromSums(CodecState& state, const BlockSumsTable& sums, double quality);

// Sends the quantizer section and the three groups of state.Blocks, each
// quantized with its block's Q and Z and Huffman-coded, to `out`; the groups
// are coded on the runner's workers. The coefficient area must have
// kSimdPadding samples of slack after the last block.
CodecError WriteCodedBlocks(Platform& platform, CodecState& state, std::size_t pixels,
                            ByteSink& out, CodecRun& run, TaskRunner& runner);

}  // namespace corvane
