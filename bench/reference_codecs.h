// The general-purpose codecs the optimiser is measured against, in memory:
// baseline JPEG with optimised Huffman tables, and JPEG 2000 (9/7 wavelet)
// codestreams at a requested size.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/images.h"

namespace corvane::bench {

struct Coded {
  std::size_t bytes = 0;
  std::vector<std::uint8_t> decoded;  // empty when coding failed
};

// Baseline JPEG at `quality` (1-100), Huffman tables optimised for the image.
Coded JpegAt(const Image& image, int quality);

// JPEG 2000 codestream, irreversible 9/7, one layer, rate-controlled to at
// most `maxBytes` (its own rate control, then cut down until it fits).
Coded Jpeg2000Under(const Image& image, std::size_t maxBytes);

}  // namespace corvane::bench
