// How much an error in one coefficient of each block costs in the rebuilt
// image. The filter bank is biorthogonal, not orthogonal: a unit error in a
// coefficient of block b adds the energy of that block's synthesis basis
// function to the image's squared error, and that energy differs from block
// to block (the long synthesis highpass gains, the short lowpass loses). The
// optimiser weighs every block's squared coefficient error by it.
#pragma once

#include <array>
#include <cstdint>

#include "wavelet/blkcode.h"

namespace corvane {

using BlockGains = std::array<double, kBlockCount>;

// Squared pixel error that a unit error in a coefficient of coded block b
// brings to a width x height image, averaged over positions across the block.
// Measured by synthesising impulses with the codec's own filter bank: each
// level is separable, so the two-dimensional energy is the product of the
// energies of a row chain and a column chain. The entries of region 3 are 0:
// those blocks are never coded. The size must be in the transform's domain.
// Measured once per width and height in a process, then kept.
BlockGains SynthesisGains(std::uint16_t width, std::uint16_t height);

}  // namespace corvane
