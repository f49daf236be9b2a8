// Synthetic pictures for the codec's tests, and how close a decoded image
// came to its original.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/codec.h"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

// A test card a little like a print: ridges whose direction drifts across
// the picture, over noise, so that every factor leaves some detail in every
// block. Integer arithmetic only, so it is the same picture on every machine;
// `seed` picks the noise.
Bytes TestCard(std::uint16_t width, std::uint16_t height, unsigned seed = 1);

// Rows of exactly `width`, bottom row first.
GrayImageView ViewOf(const Bytes& pixels, std::uint16_t width, std::uint16_t height);
GrayImageView ViewOf(const GrayImage& image);

// Peak signal-to-noise ratio of `decoded` against `original`, in dB, as the
// tools report it (infinity when they are equal).
double Psnr(const Bytes& original, const Bytes& decoded);

}  // namespace corvane::testing
