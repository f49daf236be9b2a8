// One image, level-shifted and transformed once, on which several encodings
// can be priced before one is written. The default encoder's file for a
// quality, written through a session, is byte for byte the one CompressImage
// writes: the same quantizer design, symbol writer and Huffman coder run on
// the same coefficients.
#pragma once

#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "codec/optimize_rate.h"
#include "codec/workspace.h"

namespace corvane {

class EncoderSession {
 public:
  // Takes the working block, level-shifts and transforms `image`. error()
  // tells whether that worked; nothing else may be used if it did not.
  EncoderSession(Platform& platform, CodecState& state, const GrayImageView& image,
                 std::uint64_t maxPixels = kDefaultMaxPixels);
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  CodecError error() const { return error_; }
  Platform& platform() const { return platform_; }
  CodecState& state() const { return state_; }
  const Workspace& work() const { return work_; }
  CodecRun& run() { return run_; }
  std::uint64_t pixels() const { return std::uint64_t{state_.BMPWidth} * state_.BMPHeight; }

  // Sets the default encoder's quantizers for `quality` in the state and
  // returns the size of its file, or 0 when a group would not fit the
  // working area. The coefficients are left as they are.
  std::uint64_t PriceDefault(double quality);

  // The smallest file the format allows for this image: every coefficient
  // in a zero run.
  std::uint64_t SmallestFileBytes() const;

  // Writes the whole file: header, the state's quantizer table, and the
  // groups quantized from the coefficient area with the blocks' Q and Z.
  CodecError Write(ByteSink& out);

 private:
  Platform& platform_;
  CodecState& state_;
  Workspace work_;
  CodecRun run_{};
  CodecError error_ = CodecError::None;
};

// The counts of every symbol in a symbol stream, extra bytes skipped.
TrueCounts CountSymbols(std::span<const std::uint8_t> stream);

}  // namespace corvane
