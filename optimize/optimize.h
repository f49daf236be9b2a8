// The optimising encoder. It writes plain files of the format, which the
// plain decoder reads as it reads any other; only the choices differ:
//
// - every block's step Q and zero zone Z come from one rate-distortion
//   trade-off shared by all blocks (one lambda, equal slope), with each
//   block's squared error weighed by what it costs in the rebuilt image
//   (optimize_gain.h), instead of from the logarithm of its variance;
// - every coefficient goes to the bin that minimises squared error plus
//   lambda x bits under its group's code (optimize_bins.h), instead of the bin
//   that truncation gives;
// - the bits are priced with the code lengths the file will carry, taken from
//   the counts of the previous trial, so prices and choices settle together
//   while the search looks for the size;
// - each group's code is built from counts halved until the tree's 16-bit
//   weights cannot wrap (CountRule::Unwrapped), where the plain encoder's
//   counts, kept as counted, can make codes of large groups far too long.
//
// The transform runs once; the search runs on a cheap estimate of the
// trellis's symbols, over a sample of the large blocks, and the trellis
// chooses the bins once or twice.
#pragma once

#include <array>
#include <cstdint>

#include "codec/codec.h"
#include "optimize/optimize_session.h"

namespace corvane {

struct OptimizeOutcome {
  std::uint64_t bytes = 0;  // size of the file chosen
  int trials = 0;           // passes over the coefficients it took
};

// The default encoder's file the search starts from: its size, its symbol
// counts group by group, and its steps.
struct DefaultFile {
  std::uint64_t bytes = 0;
  std::array<SymbolTotals, kGroupCount> counts{};
  std::array<std::int16_t, kBlockCount> steps{};
};

// Chooses the quantizers and bins for the least squared error in a file of at
// most `maxBytes`, aiming within about 1.5 % of it, starting from the default
// file at the start factor. Leaves them in the session, ready for
// Write(CountRule::Unwrapped): Q and Z in the state's block and quantizer
// tables, the chosen levels as coefficients the plain quantizer maps to
// them. A choice over the budget drops coded coefficients until it fits,
// down to every coefficient at zero, the smallest file; a budget below that
// is the caller's to refuse (SmallestFileBytes). NoMemory when the search's
// memory cannot be had.
CodecError OptimizeForBytes(EncoderSession& session, std::uint64_t maxBytes,
                            OptimizeOutcome& outcome);

// The same, starting from a default file priced already (PriceDefault),
// ideally one of about the size sought.
CodecError OptimizeFromDefault(EncoderSession& session, std::uint64_t maxBytes,
                               const DefaultFile& reference, OptimizeOutcome& outcome);

// Compresses `image` into a file no larger than the default encoder's at
// `quality`, with the least squared error the optimiser finds.
CodecError CompressOptimized(Platform& platform, CodecState& state, const GrayImageView& image,
                             double quality, ByteSink& out, CodecRun* run = nullptr,
                             const CodecOptions& options = {});

}  // namespace corvane
