// The streamed engine behind CompressImage and DecompressContents: the same
// files and the same pixels as the plain stages, in less time and memory.
//
// Its working memory is one block of the arena the options name (or of one
// of its own for the call): the coded blocks alone (not the dropped
// quadrant), the transform's small stage buffers, and the coders' tables and
// rooms. Sizes and results are checked as the plain stages check them, and
// fail with the same reasons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// Arguments as CompressImage's, already checked against the domain; the
// image in memory or read from a source.
CodecError StreamCompressImage(Platform& platform, CodecState& state, const InputRows& image,
                               double quality, ByteSink& out, CodecRun& run,
                               const CodecOptions& options);

// Arguments as DecompressContents', already checked against the domain; the
// pixels written to memory or handed to a sink.
CodecError StreamDecompressContents(Platform& platform, CodecState& state,
                                    std::span<const std::uint8_t> contents,
                                    const OutputRows& image, CodecRun& run,
                                    const CodecOptions& options);

}  // namespace corvane
