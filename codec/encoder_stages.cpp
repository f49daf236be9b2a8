#include "codec/encoder_stages.h"

#include <algorithm>
#include <array>

#include "codec/groups.h"
#include "coding/huffman_fast.h"
#include "coding/quantize_fast.h"
#include "coding/stored_counts.h"
#include "wavelet/filter_simd.h"

namespace corvane {
namespace {

std::size_t High(std::size_t n) { return (n - 1) >> 1; }

struct CodedGroup {
  CodecError error = CodecError::None;
  SymbolCounts stored{};
  MemoryBlock bytes;
  std::size_t length = 0;
};

struct EncoderTables {
  NodeTable nodes;
  CodeTable codes;
};

std::size_t LargestBlock(const BlockTable& Blocks, BlockGroup group) {
  std::size_t largest = 0;
  for (int k = group.first; k <= group.last; ++k) {
    const tBLOCK& block = Blocks[static_cast<std::size_t>(k)];
    largest = std::max(largest, std::size_t{block.width} * block.height);
  }
  return largest;
}

// The group's symbol stream in a buffer that starts small and doubles up to
// the working area the plain coder has for it (2N bytes).
CodecError QuantizeGroup(Platform& platform, const BlockTable& Blocks, BlockGroup group,
                         std::size_t pixels, MemoryBlock& stream, std::size_t& length,
                         SymbolTotals& totals) {
  const MemoryBlock bits(platform, ((LargestBlock(Blocks, group) + 63) / 64) * sizeof(std::uint64_t));
  if (!bits) return CodecError::NoMemory;
  const std::size_t limit = 2 * pixels;
  std::size_t room = std::min(limit, pixels / 8 + 65536);
  for (;;) {
    stream = MemoryBlock(platform, room);
    if (!stream) return CodecError::NoMemory;
    const std::int64_t written =
        QuantizeBlocksFast(Blocks, group.first, group.last,
                           {stream.as<std::uint8_t>(), room}, totals, bits.as<std::uint64_t>());
    if (written >= 0) {
      length = static_cast<std::size_t>(written);
      return CodecError::None;
    }
    if (room == limit) return CodecError::GroupTooLarge;
    room = std::min(limit, 2 * room);
  }
}

// Quantizes and codes one group; its coded bytes must fit the plain coder's
// symbol area of N - 16 bytes.
CodedGroup CodeGroup(Platform& platform, const BlockTable& Blocks, BlockGroup group,
                     std::size_t pixels) {
  CodedGroup result;
  MemoryBlock stream;
  std::size_t length = 0;
  SymbolTotals totals{};
  result.error = QuantizeGroup(platform, Blocks, group, pixels, stream, length, totals);
  if (result.error != CodecError::None) return result;
  const MemoryBlock tables(platform, sizeof(EncoderTables));
  if (!tables) {
    result.error = CodecError::CoderNoMemory;
    return result;
  }
  EncoderTables& code = *tables.as<EncoderTables>();
  result.stored = choose_stored_counts(totals, code.nodes, code.codes);
  result.length = static_cast<std::size_t>((CodedBits(totals, code.codes) + 7) / 8);
  if (result.length > pixels - 16) {
    result.error = CodecError::GroupTooLarge;
    return result;
  }
  result.bytes = MemoryBlock(platform, result.length + 8);
  if (!result.bytes) {
    result.error = CodecError::NoMemory;
    return result;
  }
  EncodeStreamFast({stream.as<std::uint8_t>(), length}, code.codes, result.bytes.as<std::uint8_t>());
  return result;
}

CodecError SendGroups(CodecState& state, std::array<CodedGroup, kGroupCount>& groups,
                      ByteSink& out, CodecRun& run) {
  state.hufftable.Dht = kDhtMarker;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    CodedGroup& group = groups[g];
    if (group.error != CodecError::None) return group.error;
    state.hufftable.count = group.stored;
    std::uint8_t section[kCountSectionBytes];
    StoreCountSection(state.hufftable, section);
    if (!out.put(section) || !out.put({group.bytes.as<std::uint8_t>(), group.length}))
      return CodecError::OutputFailed;
    run.groupBytes[g] = static_cast<std::uint32_t>(group.length);
    run.codedBytes += run.groupBytes[g];
    group.bytes.reset();
  }
  return CodecError::None;
}

}  // namespace

MemoryBlock CodedBlockArea(Platform& platform, std::uint16_t width, std::uint16_t height,
                           BlockTable& Blocks) {
  const std::size_t all = std::size_t{width} * height;
  const std::size_t coded = all - High(width) * High(height);
  MemoryBlock area(platform, (coded + kSimdPadding) * sizeof(std::int16_t));
  if (area) {
    Blocks[0].blockbuf = area.as<std::int16_t>();
    Blocks[0].width = width;
    Blocks[0].height = height;
    ComputeBlkSizeAndAddr(Blocks);
  }
  return area;
}

CodecError WriteCodedBlocks(Platform& platform, CodecState& state, std::size_t pixels,
                            ByteSink& out, CodecRun& run, TaskRunner& runner) {
  state.quanta.Dqt = kDqtMarker;
  state.quanta.Lq = 0;
  std::uint8_t quantSection[kQuantSectionBytes];
  StoreQuantSection(state.quanta, quantSection);
  if (!out.put(quantSection)) return CodecError::OutputFailed;

  // The groups are independent until they are sent, in order.
  std::array<CodedGroup, kGroupCount> groups;
  runner.forRange(kGroupCount, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t g = begin; g < end; ++g)
      groups[g] = CodeGroup(platform, state.Blocks, kBlockGroups[g], pixels);
  });
  return SendGroups(state, groups, out, run);
}

}  // namespace corvane
