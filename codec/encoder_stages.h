// The stages of the streamed encoder that encoders choosing the blocks'
// quantizers themselves share with it (the optimising encoder and the size
// targets): the area the transform writes the coded blocks into, and coding
// and sending them once every block has its Q and Z. Between the two the
// caller runs the streamed transform (transform_fast.h) and designs the
// quantizers, by compute_quantizer's rule (DesignQuantizerFromSums) or its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/blkcode.h"

namespace corvane {

// The area of the coded blocks of a width x height image, with the kernels'
// slack after them, and Blocks laid out in it (the blocks of region 3 get their
// sizes; their places lie past the area and are never used). Empty when the
// memory is not available.
MemoryBlock CodedBlockArea(Platform& platform, std::uint16_t width, std::uint16_t height,
                           BlockTable& Blocks);

// Sends the quantizer section and the three groups of state.Blocks, each
// quantized with its block's Q and Z and Huffman-coded, to `out`; the groups
// are coded on the runner's workers. The coefficient area must have
// kSimdPadding samples of slack after the last block.
CodecError WriteCodedBlocks(Platform& platform, CodecState& state, std::size_t pixels,
                            ByteSink& out, CodecRun& run, TaskRunner& runner);

}  // namespace corvane
