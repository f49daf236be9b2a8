// Bin width Q and zero-zone bound Z of every block, from the variance of its
// coefficients and the quality factor.
//
// The arithmetic is plain IEEE double, truncated toward zero: the values land
// in every file, so other builds must not evaluate it in a wider format or
// rearrange it.
#pragma once

#include "coding/tables.h"
#include "wavelet/blkcode.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// Chooses Q and Z for all 64 blocks from their variances and `quality`, and
// stores them in quanta.quantaQ/quantaZ and in every block's Q and Z. Leaves
// Dqt and Lq alone. Every coded block gets Q >= 1 and Z >= 0 for any
// quality the factor dialog can set (1 / 11 to 1 / 1.1). At quality 0.4
// the coarsest blocks (kCoarsestBlocks) get Q 25, Z 30.
void compute_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, double quality);

// The same design, to the bit, from the sums the streamed transform gathered
// of the coded blocks as it wrote them; a block is read again only where a
// deviation from its mean leaves 16 bits.
void DesignQuantizerFromSums(BlockTable& Blocks, QUANTUM_DATA& quanta, const BlockSumsTable& sums,
                             double quality);

}  // namespace corvane
