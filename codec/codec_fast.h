// The streamed engine behind CompressImage and DecompressContents: the same
// files and the same pixels as the plain stages, in less time and memory.
//
// Its working memory is the coded blocks alone (not the dropped quadrant),
// the transform's small stage buffers, and per group the symbol stream and
// the coded bytes; sizes and results are checked as the plain stages check
// them, and fail with the same reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"

namespace corvane {

// Arguments as CompressImage's, already checked against the domain.
CodecError StreamCompressImage(Platform& platform, CodecState& state, const GrayImageView& image,
                               double quality, ByteSink& out, CodecRun& run, unsigned threads);

// Arguments as DecompressContents', already checked against the domain.
CodecError StreamDecompressContents(Platform& platform, CodecState& state,
                                    std::span<const std::uint8_t> contents, std::uint16_t width,
                                    std::uint16_t height, std::uint8_t* pixels,
                                    std::size_t stride, CodecRun& run, unsigned threads);

}  // namespace corvane
