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
#include "codec/optimize_rate.h"
#include "codec/thread_pool.h"
#include "platform/memory_block.h"
#include "wavelet/transform_fast.h"

namespace corvane {

class EncoderSession {
 public:
  // Takes the coefficient area and transforms `image` into it. error()
  // tells whether that worked; nothing else may be used if it did not.
  // `threads` work inside the image; the results do not depend on them.
  EncoderSession(Platform& platform, CodecState& state, const GrayImageView& image,
                 std::uint64_t maxPixels = kDefaultMaxPixels, unsigned threads = 1);
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  CodecError error() const { return error_; }
  Platform& platform() const { return platform_; }
  CodecState& state() const { return state_; }
  TaskRunner& runner() { return pool_; }
  CodecRun& run() { return run_; }
  std::uint64_t pixels() const { return std::uint64_t{state_.BMPWidth} * state_.BMPHeight; }
  // The transform's sums of blocks 0 to 59, taken before any choice.
  const BlockSumsTable& sums() const { return sums_; }

  // Sets the default encoder's quantizers for `quality` in the state and
  // returns the size of its file, or 0 when a group would not fit the coder's
  // areas. The coefficients are left as they are. `groupCounts`, unless null,
  // gets the symbol counts of each group.
  std::uint64_t PriceDefault(double quality, std::array<TrueCounts, kGroupCount>* groupCounts = nullptr);

  // The smallest file the format allows for this image: every coefficient
  // in a zero run.
  std::uint64_t SmallestFileBytes() const;

  // Writes the whole file: header, the state's quantizer table, and the
  // groups quantized from the blocks with their Q and Z.
  CodecError Write(ByteSink& out);

 private:
  Platform& platform_;
  CodecState& state_;
  ThreadPool pool_;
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
void CountPlainSymbols(const tBLOCK& block, std::uint64_t* bits, TrueCounts& counts);

// The counts of every symbol in a symbol stream, extra bytes skipped.
TrueCounts CountSymbols(std::span<const std::uint8_t> stream);

}  // namespace corvane
