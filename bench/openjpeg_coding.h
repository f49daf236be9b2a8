// JPEG 2000 in memory through OpenJPEG, as every comparison here uses it: a
// raw codestream, irreversible 9/7, one layer, one tile, one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/images.h"

namespace corvane::bench {

// The codestream at compression ratio `ratio` (OpenJPEG's rate); empty when
// OpenJPEG fails.
std::vector<std::uint8_t> J2kEncode(const Image& image, float ratio);

// The pixels of a codestream of a `width` x `height` gray image, clamped to
// 0..255; empty when OpenJPEG fails or the image is not of that size.
std::vector<std::uint8_t> J2kDecode(const std::vector<std::uint8_t>& codestream,
                                    std::uint32_t width, std::uint32_t height);

}  // namespace corvane::bench
