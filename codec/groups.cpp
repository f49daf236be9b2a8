/*
 * Codes and decodes one block group in two steps: coefficients become a symbol stream, then
 * Huffman-coded bytes, and decoding runs the steps backwards. Both directions use state.hufftable,
 * which holds one group's counts at a time, so groups sharing a state must be handled one after
 * another.
 */
#include "codec/groups.h"

#include "coding/huffman.h"
#include "coding/quantize.h"

namespace corvane {
namespace {

// Call it only with a failed status: Ok would come out as GroupTooLarge.
CodecError encodeFailure(CoderStatus status) {
  return status == CoderStatus::NoMemory ? CodecError::CoderNoMemory : CodecError::GroupTooLarge;
}

CodecError decodeFailure(CoderStatus status) {
  return status == CoderStatus::NoMemory ? CodecError::CoderNoMemory : CodecError::Damaged;
}

}  // namespace

CodecError CompressGroup(Platform& platform, CodecState& state, BlockGroup group,
                         std::span<std::uint8_t> working, std::span<std::uint8_t> symbols,
                         ByteSink& out, std::uint32_t& codedBytes) {
  SymbolCounts& count = state.hufftable.count;
  // Counts left from an earlier group must not leak into this one's code.
  count.fill(0);
  const std::int64_t streamLength =
      QuantizeBlk(state.Blocks, working, group.first, group.last, count);
  if (streamLength < 0) return CodecError::GroupTooLarge;

  const auto stream = working.first(static_cast<std::size_t>(streamLength));
  const EncodeResult coded = HuffmanEncodeBlk(platform, stream, symbols, count);
  if (coded.status != CoderStatus::Ok) return encodeFailure(coded.status);

  // The counts go out as the coder left them: it may have scaled them so that
  // every symbol has a code, and the decoder must build the same code.
  std::uint8_t section[kCountSectionBytes];
  StoreCountSection(state.hufftable, section);
  // The counts go first because the decoder needs them before it can read the coded bytes.
  if (!out.put(section) || !out.put(symbols.first(coded.written)))
    return CodecError::OutputFailed;
  // Adds to the caller's running total, and only after both writes succeeded.
  codedBytes += static_cast<std::uint32_t>(coded.written);
  return CodecError::None;
}

CodecError DecompressGroup(Platform& platform, CodecState& state, BlockGroup group,
                           std::span<const std::uint8_t> coded, std::span<std::uint8_t> symbols,
                           std::size_t& consumed) {
  const DecodeResult decoded =
      HuffmanDecodeBlk(platform, coded, symbols, state.hufftable.count);
  if (decoded.status != CoderStatus::Ok) return decodeFailure(decoded.status);
  // Set before the blocks are restored, so it is filled in even when the step below returns
  // Damaged.
  consumed = decoded.consumed;

  const auto stream = std::span<const std::uint8_t>(symbols.first(decoded.produced));
  if (DequantizeBlk(stream, state.Blocks, group.first, group.last) < 0)
    return CodecError::Damaged;
  return CodecError::None;
}

}  // namespace corvane
