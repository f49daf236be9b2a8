// One image, transformed once, on which several encodings can be priced
// before one is written. The transform is the streamed engine's: the same
// coefficients, to the bit, as the plain one, with the sums of every block
// gathered on the way. The default encoder's file for a quality, written
// through a session, is byte for byte the one CompressImage writes: the same
// quantizer design, symbol writer and Huffman coder run on the same
// coefficients.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "optimize/optimize_rate.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/transform_fast.h"

namespace corvane {

class EncoderSession {
 public:
  // Takes the coefficient area and transforms `image` into it. error()
  // tells whether that worked; nothing else may be used if it did not.
  // options.threads work inside the image; the results do not depend on
  // them. The session is always the streamed engine's: options.engine is
  // not looked at.
  EncoderSession(Platform& platform, CodecState& state, const GrayImageView& image,
                 const CodecOptions& options = {});
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  CodecError error() const { return error_; }
  // What the session's work allocates through: serialized when it has
  // several threads.
  Platform& platform() { return workers_.platform(); }
  CodecState& state() const { return state_; }
  CodecRun& run() { return run_; }
  std::uint64_t pixels() const { return std::uint64_t{state_.BMPWidth} * state_.BMPHeight; }
  // The transform's sums of the coded blocks, taken before any choice.
  const BlockSumsTable& sums() const { return sums_; }

  // Sets the default encoder's quantizers for `quality` in the state and
  // returns the size of its file, or 0 when a group would not fit the coder's
  // areas. The coefficients are left as they are. `groupCounts`, unless null,
  // gets the symbol counts of each group.
  std::uint64_t PriceDefault(double quality, std::array<SymbolTotals, kGroupCount>* groupCounts = nullptr);

  // The smallest file the format allows for this image: every coefficient
  // in a zero run.
  std::uint64_t SmallestFileBytes() const;

  // Writes the whole file: header, the state's quantizer table, and the
  // groups quantized from the blocks with their Q and Z, coded with the
  // counts `rule` chooses (the plain encoder's by default).
  CodecError Write(ByteSink& out, CountRule rule = CountRule::AsCounted);

 private:
  CodecState& state_;
  Workers workers_;  // before the memory taken through them
  MemoryBlock area_;
  MemoryBlock zoneBits_;  // scratch of the symbol counter: a bit per coefficient
  BlockSumsTable sums_{};
  CodecRun run_{};
  CodecError error_ = CodecError::None;
};

// The symbols the plain quantizer writes for `block` with its Q (>= 1) and
// Z (>= 0), counted without writing them, added to `counts`. `bits` is
// scratch for a bit per coefficient; the block needs 63 coefficients of slack
// after it.
void CountPlainSymbols(const tBLOCK& block, std::uint64_t* bits, SymbolTotals& counts);

}  // namespace corvane
