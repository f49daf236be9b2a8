/*
 * The constructor transforms the image into the state's blocks once, and the pricing calls then
 * count symbols on those coefficients without changing them. PriceDefault leaves its quantizers in
 * the shared state and Write codes with whatever quantizers are there, so the last choice made
 * before Write decides the file. One scratch bit array, sized for the largest coded block, serves
 * every count in turn.
 */
#include "optimize/optimize_session.h"

#include <bit>

#include "codec/edge_mend.h"
#include "codec/encoder_stages.h"
#include "codec/groups.h"
#include "coding/bins.h"
#include "coding/quantize_fast.h"
#include "coding/quantizer_design.h"
#include "coding/symbols.h"
#include "optimize/optimize_bins.h"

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

}  // namespace

EncoderSession::EncoderSession(Platform& base, CodecState& state, const GrayImageView& image,
                               const CodecOptions& options)
    : state_(state), workers_(base, ThreadsWorthUsing(image.width, image.height, options.threads)) {
  // Each failure returns before the state's width and height are set, so after an error pixels()
  // would not describe this image.
  error_ = CheckImageSize(image.width, image.height, options.maxPixels);
  if (error_ != CodecError::None) return;
  area_ = CodedBlockArea(platform(), image.width, image.height, state_.Blocks);
  // One bit per coefficient in 64-bit words: 130 coefficients need 3 words, and 130 / 64 + 1 gives
  // 3. An exact multiple of 64 gets one word to spare.
  if (area_) zoneBits_ = MemoryBlock(platform(), (LargestBlock(state_.Blocks) / 64 + 1) * sizeof(std::uint64_t));
  if (!area_ || !zoneBits_) {
    error_ = CodecError::NoMemory;
    return;
  }
  run_ = CodecRun{platform().currentTimeMs(), 0};
  state_.BMPWidth = image.width;
  state_.BMPHeight = image.height;
  error_ = TransformMended(platform(), image, state_.Blocks, sums_, workers_.runner(),
                           run_.edgePixelsAdjusted);
}

// Set bits mark the coefficients that get a symbol of their own, and the gaps between them are
// counted as runs. With 100 coefficients and bits 5 and 9 set, the runs are 5, 3 and a final 90.
void CountPlainSymbols(const tBLOCK& block, std::uint64_t* bits, SymbolTotals& counts) {
  const std::size_t n = std::size_t{block.width} * block.height;
  const StepDivider divider(block.Q);
  ZoneBits(block.blockbuf, n, block.Z, bits);
  std::size_t next = 0;  // first coefficient not yet counted
  for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
    // Clearing the lowest set bit each time visits the marked coefficients in ascending order,
    // which the run lengths depend on.
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(word));
      CountRun(counts, static_cast<std::uint32_t>(i - next));
      ++counts[SymbolOfBin(BinIndex(block.blockbuf[i], block.Z, divider))];
      next = i + 1;
    }
  }
  CountRun(counts, static_cast<std::uint32_t>(n - next));
}

// The coder's limits: a group's stream must fit the plain working area (2N
// bytes) and its coded bytes the symbol area (N - 16).
std::uint64_t EncoderSession::PriceDefault(double quality,
                                           std::array<SymbolTotals, kGroupCount>* groupCounts) {
  DesignQuantizerFromSums(state_.Blocks, state_.quanta, sums_, quality);
  std::uint64_t bytes = kFileOverheadBytes;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    SymbolTotals counts{};
    for (int b = kBlockGroups[g].first; b <= kBlockGroups[g].last; ++b) {
      const tBLOCK& block = state_.Blocks[static_cast<std::size_t>(b)];
      // Checked before counting because the divider and the zone test need Q of at least 1 and Z
      // of at least 0.
      if (block.Q < 1 || block.Z < 0) return 0;
      CountPlainSymbols(block, zoneBits_.as<std::uint64_t>(), counts);
    }
    const std::uint64_t coded = CodedGroupBytes(counts);
    // A return of 0 here leaves the new quantizers in the state, and groupCounts filled just for
    // the groups before this one.
    if (StreamBytes(counts) > 2 * pixels() || coded > pixels() - 16) return 0;
    bytes += coded;
    if (groupCounts != nullptr) (*groupCounts)[g] = counts;
  }
  return bytes;
}

std::uint64_t EncoderSession::SmallestFileBytes() const {
  std::uint64_t bytes = kFileOverheadBytes;
  for (const BlockGroup group : kBlockGroups) {
    SymbolTotals counts{};
    for (int b = group.first; b <= group.last; ++b) {
      const tBLOCK& block = state_.Blocks[static_cast<std::size_t>(b)];
      // Each block is one run over its whole area, so the result depends on the block sizes and
      // not on the quantizers in the state.
      CountRun(counts, std::uint32_t{block.width} * block.height);
    }
    bytes += CodedGroupBytes(counts);
  }
  return bytes;
}

// The sections in file order, as the plain compressor writes them.
CodecError EncoderSession::Write(ByteSink& out, CountRule rule) {
  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(state_.BMPWidth, state_.BMPHeight), header);
  if (!out.put(header)) return CodecError::OutputFailed;
  // Clears the count an earlier Write on this session may have left.
  run_.codedBytes = 0;
  // At most 65535 x 65535 pixels: fits a 32-bit size.
  return WriteCodedBlocks(platform(), state_, static_cast<std::size_t>(pixels()), out, run_,
                          workers_.runner(), rule);
}

}  // namespace corvane
