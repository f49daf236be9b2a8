/*
 * Transforms an image once, then prices or writes encodings of it. The constructor checks the
 * size, takes the memory and leaves coefficients, block sums and an error code, which must be None
 * before the other methods run. PriceDefault designs quantizers from the sums, counts symbols
 * straight from the coefficients and turns the counts into sizes. Write uses whatever Q and Z the
 * shared state holds by then, so the last design set before it decides the file.
 */
#include "codec/optimize_session.h"

#include <bit>

#include "codec/codec_fast.h"
#include "codec/edge_mend.h"
#include "codec/groups.h"
#include "codec/optimize_bins.h"
#include "coding/quantize_fast.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

std::size_t LargestBlock(const BlockTable& Blocks) {
  std::size_t largest = 0;
  for (int b = 0; b < kCodedBlockCount; ++b) {
    const tBLOCK& block = Blocks[static_cast<std::size_t>(b)];
    largest = std::max(largest, std::size_t{block.width} * block.height);
  }
  return largest;
}

// The plain quantizer's bin of a coefficient outside the zero zone, the
// division by Q as a multiplication: |c| - Z < 2^16, for which
// (n * ceil(2^32 / Q)) >> 32 is floor(n / Q) exactly.
std::int32_t PlainBin(std::int32_t c, std::int32_t Z, std::uint64_t reciprocal) {
  const auto magnitude = static_cast<std::uint64_t>((c < 0 ? -c : c) - Z);
  const auto quotient = static_cast<std::int32_t>((magnitude * reciprocal) >> 32);
  // With Z = 10 and Q = 8, a coefficient of 25 leaves 15, quotient 1 and bin 2, while -25 gives
  // bin -1.
  return c > 0 ? quotient + 1 : -quotient;
}

// The bytes of a stream with these counts: every symbol and its extra bytes.
std::uint64_t StreamBytes(const TrueCounts& counts) {
  std::uint64_t bytes = 0;
  for (std::size_t s = 1; s < counts.size(); ++s)
    bytes += counts[s] * static_cast<std::uint64_t>(1 + extra_bytes(static_cast<std::uint8_t>(s)));
  return bytes;
}

}  // namespace

EncoderSession::EncoderSession(Platform& platform, CodecState& state, const GrayImageView& image,
                               std::uint64_t maxPixels, unsigned threads)
    : platform_(platform), state_(state), pool_(threads) {
  error_ = CheckImageSize(image.width, image.height, maxPixels);
  if (error_ != CodecError::None) return;
  area_ = CodedBlockArea(platform, image.width, image.height, state_.Blocks);
  // Comes after CodedBlockArea because the block sizes are read from the table passed to it. The
  // extra word covers a partly used one: 130 coefficients need 130 / 64 + 1 = 3 words.
  if (area_) zoneBits_ = MemoryBlock(platform, (LargestBlock(state_.Blocks) / 64 + 1) * sizeof(std::uint64_t));
  if (!area_ || !zoneBits_) {
    error_ = CodecError::NoMemory;
    return;
  }
  run_ = CodecRun{platform.currentTimeMs(), 0};
  state_.BMPWidth = image.width;
  state_.BMPHeight = image.height;
  error_ = TransformMended(platform, image, state_.Blocks, sums_, pool_, run_.edgePixelsAdjusted);
}

void CountPlainSymbols(const tBLOCK& block, std::uint64_t* bits, TrueCounts& counts) {
  const std::size_t n = std::size_t{block.width} * block.height;
  const std::uint64_t reciprocal =
      ((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(block.Q) - 1) / static_cast<std::uint64_t>(block.Q);
  ZoneBits(block.blockbuf, n, block.Z, bits);
  std::size_t next = 0;  // first coefficient not yet counted
  for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
    // Each set bit marks a coefficient outside the zero zone. Clearing the lowest one with word -
    // 1 visits them in rising order, which the run lengths below depend on.
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(word));
      // The gap since the last counted coefficient is the zero run: next = 2 and i = 5 give a run
      // of 3.
      CountZeroRun(counts, static_cast<std::uint32_t>(i - next));
      ++counts[SymbolOfBin(PlainBin(block.blockbuf[i], block.Z, reciprocal))];
      next = i + 1;
    }
  }
  CountZeroRun(counts, static_cast<std::uint32_t>(n - next));
}

TrueCounts CountSymbols(std::span<const std::uint8_t> stream) {
  TrueCounts counts{};
  for (std::size_t pos = 0; pos < stream.size();) {
    const std::uint8_t symbol = stream[pos];
    ++counts[symbol];
    pos += 1 + static_cast<std::size_t>(extra_bytes(symbol));
  }
  return counts;
}

// The coder's limits: a group's stream must fit the plain working area (2N
// bytes) and its coded bytes the symbol area (N - 16).
std::uint64_t EncoderSession::PriceDefault(double quality,
                                           std::array<TrueCounts, kGroupCount>* groupCounts) {
  // Replaces the quantizers in the state, even if 0 is returned further down. The coefficients are
  // only read, so several qualities can be priced in turn.
  DesignQuantizerFromSums(state_, sums_, quality);
  std::uint64_t bytes = kFileOverheadBytes;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    TrueCounts counts{};
    for (int b = kBlockGroups[g].first; b <= kBlockGroups[g].last; ++b) {
      const tBLOCK& block = state_.Blocks[static_cast<std::size_t>(b)];
      if (block.Q < 1 || block.Z < 0) return 0;
      CountPlainSymbols(block, zoneBits_.as<std::uint64_t>(), counts);
    }
    const std::uint64_t coded = CodedGroupBytes(counts);
    // A return of 0 leaves groupCounts filled for the earlier groups only, so its contents are not
    // a full set then.
    if (StreamBytes(counts) > 2 * pixels() || coded > pixels() - 16) return 0;
    bytes += coded;
    if (groupCounts != nullptr) (*groupCounts)[g] = counts;
  }
  return bytes;
}

std::uint64_t EncoderSession::SmallestFileBytes() const {
  std::uint64_t bytes = kFileOverheadBytes;
  for (const BlockGroup group : kBlockGroups) {
    TrueCounts counts{};
    for (int b = group.first; b <= group.last; ++b) {
      const tBLOCK& block = state_.Blocks[static_cast<std::size_t>(b)];
      // Each block is counted as a run of its own, as in CountPlainSymbols, where no run crosses
      // into the next block.
      CountZeroRun(counts, std::uint32_t{block.width} * block.height);
    }
    bytes += CodedGroupBytes(counts);
  }
  return bytes;
}

// The sections in file order, as the plain compressor writes them.
CodecError EncoderSession::Write(ByteSink& out) {
  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(state_.BMPWidth, state_.BMPHeight), header);
  if (!out.put(header)) return CodecError::OutputFailed;
  // run_ outlives a single Write, so the byte count starts again from 0 for each file.
  run_.codedBytes = 0;
  // At most 65535 x 65535 pixels: fits a 32-bit size.
  return WriteCodedBlocks(platform_, state_, static_cast<std::size_t>(pixels()), out, run_, pool_);
}

}  // namespace corvane
