#include "codec/encoder_stages.h"

#include <algorithm>
#include <cstring>

#include "codec/groups.h"
#include "coding/huffman_fast.h"
#include "coding/quantize_fast.h"
#include "coding/stored_counts.h"
#include "platform/carver.h"
#include "wavelet/filter_simd.h"
#include "wavelet/transform_fast.h"

namespace corvane {
namespace {

std::size_t High(std::size_t n) { return (n - 1) >> 1; }

std::size_t LargestBlock(const BlockTable& Blocks, BlockGroup group) {
  std::size_t largest = 0;
  for (int k = group.first; k <= group.last; ++k) {
    const tBLOCK& block = Blocks[static_cast<std::size_t>(k)];
    largest = std::max(largest, std::size_t{block.width} * block.height);
  }
  return largest;
}

// The blocks' sizes in a width x height image, with no places.
BlockTable BlockSizes(std::uint16_t width, std::uint16_t height) {
  BlockTable sizes{};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    sizes[k].width = static_cast<std::uint16_t>(RegionWidth(kBlockPaths[k], width));
    sizes[k].height = static_cast<std::uint16_t>(RegionHeight(kBlockPaths[k], height));
  }
  return sizes;
}

std::size_t LargestCodedBlock(std::uint16_t width, std::uint16_t height) {
  const BlockTable sizes = BlockSizes(width, height);
  return LargestBlock(sizes, {0, kCodedBlockCount - 1});
}

// The plain coder's limits: a group's symbol stream must fit its working
// area (2N bytes), the coded bytes its symbol area (N - 16).
std::size_t StreamLimit(std::size_t pixels) { return 2 * pixels; }
std::size_t CodedLimit(std::size_t pixels) { return pixels - 16; }

// A group's stream takes up to about 0.3 byte per pixel at factor 1, and
// mostly under a quarter; one that needs more is moved to a larger block.
// Only what a group writes of the room is ever touched.
std::size_t StreamRoom(std::size_t pixels) {
  return std::min(StreamLimit(pixels), pixels / 4 + 65536);
}
std::size_t CodedRoom(std::size_t pixels) { return std::min(CodedLimit(pixels), pixels / 2 + 65536); }

// `codedRooms`: false when the coded bytes go over the group's own
// coefficients, which its quantizer has read by then.
void CarveCoders(Carver& carver, std::size_t largestBlock, std::size_t pixels, bool codedRooms,
                 EncoderMemory& memory) {
  for (std::size_t i = 0; i < memory.coderCount; ++i) {
    GroupCoderMemory& coder = memory.coders[i];
    coder.zoneBits = carver.take<std::uint64_t>((largestBlock + 63) / 64);
    coder.nodes = carver.take<NodeTable>(1);
    coder.codes = carver.take<CodeTable>(1);
    coder.stream = {carver.take<std::uint8_t>(StreamRoom(pixels)), StreamRoom(pixels)};
    if (codedRooms) coder.coded = {carver.take<std::uint8_t>(CodedRoom(pixels) + 8), CodedRoom(pixels)};
  }
}

// The bytes of the group's coefficients, with room for the writer's slack.
std::span<std::uint8_t> GroupArea(const BlockTable& Blocks, BlockGroup group) {
  const tBLOCK& last = Blocks[static_cast<std::size_t>(group.last)];
  auto* first = reinterpret_cast<std::uint8_t*>(Blocks[static_cast<std::size_t>(group.first)].blockbuf);
  auto* end = reinterpret_cast<std::uint8_t*>(last.blockbuf + std::size_t{last.width} * last.height);
  const auto bytes = static_cast<std::size_t>(end - first);
  return {first, bytes >= 8 ? bytes - 8 : 0};
}

// A group's coded bytes, in a coder's room or in a block of their own.
struct CodedGroup {
  CodecError error = CodecError::None;
  SymbolCounts stored{};
  std::span<const std::uint8_t> bytes;
  MemoryBlock own;
};

// The group's symbol stream: in the coder's room, or, from the block that
// does not fit there on, in a block that doubles up to the plain coder's
// working area (2N bytes). What was written whole is kept, and counted again
// from the stream.
CodecError QuantizeGroup(Platform& platform, const BlockTable& Blocks, BlockGroup group,
                         std::size_t pixels, const GroupCoderMemory& coder, MemoryBlock& own,
                         std::span<const std::uint8_t>& stream, SymbolTotals& totals) {
  std::span<std::uint8_t> room = coder.stream;
  SymbolTotals kept{};
  std::size_t written = 0;
  for (int from = group.first;;) {
    QuantizedPart part;
    const std::int64_t length = QuantizeBlocksFast(Blocks, from, group.last, room.subspan(written),
                                                   totals, coder.zoneBits, &part);
    if (length >= 0) {
      for (std::size_t s = 0; s < totals.size(); ++s) totals[s] += kept[s];
      stream = room.first(written + static_cast<std::size_t>(length));
      return CodecError::None;
    }
    if (part.bytes > 0) {
      SymbolTotals more;
      CountStream(room.subspan(written, part.bytes), more);
      for (std::size_t s = 0; s < kept.size(); ++s) kept[s] += more[s];
    }
    written += part.bytes;
    from = part.block;
    if (room.size() >= StreamLimit(pixels)) return CodecError::GroupTooLarge;
    const std::size_t larger = std::min(StreamLimit(pixels), 2 * room.size());
    MemoryBlock grown(platform, larger);
    if (!grown) return CodecError::NoMemory;
    std::copy_n(room.data(), written, grown.as<std::uint8_t>());
    own = std::move(grown);
    room = {own.as<std::uint8_t>(), larger};
  }
}

// Quantizes and codes one group; its coded bytes must fit the plain coder's
// symbol area of N - 16 bytes. They go to the coder's room, or over the
// group's own coefficients when it has none, or else to a block of their own.
CodedGroup CodeGroup(Platform& platform, const BlockTable& Blocks, BlockGroup group,
                     std::size_t pixels, const GroupCoderMemory& coder, CountRule rule) {
  CodedGroup result;
  MemoryBlock ownStream;
  std::span<const std::uint8_t> stream;
  SymbolTotals totals{};
  result.error = QuantizeGroup(platform, Blocks, group, pixels, coder, ownStream, stream, totals);
  if (result.error != CodecError::None) return result;
  result.stored = choose_counts(rule, totals, *coder.nodes, *coder.codes);
  const auto length = static_cast<std::size_t>((CodedBits(totals, *coder.codes) + 7) / 8);
  if (length > CodedLimit(pixels)) {
    result.error = CodecError::GroupTooLarge;
    return result;
  }
  const std::span<std::uint8_t> room = coder.coded.empty() ? GroupArea(Blocks, group) : coder.coded;
  std::uint8_t* out = room.data();
  if (length > room.size()) {
    result.own = MemoryBlock(platform, length + 8);
    if (!result.own) {
      result.error = CodecError::NoMemory;
      return result;
    }
    out = result.own.as<std::uint8_t>();
  }
  EncodeStreamFast(stream, *coder.codes, out);
  result.bytes = {out, length};
  return result;
}

// ---------------------------------------------------------------- by blocks

std::size_t Samples(const tBLOCK& block) { return std::size_t{block.width} * block.height; }

// A block's stream takes about a byte per coefficient at most but in the
// coarsest blocks at factor 1; three bytes each is the most it can take.
std::size_t BlockRoom(std::size_t samples) { return samples + 64; }
std::size_t LargestBlockStream(std::size_t samples) { return 3 * samples + 16; }

void CarveBlockCoders(Carver& carver, const BlockTable& Blocks, unsigned workers,
                      BlockCoderMemory& memory) {
  std::size_t largest = 0;
  for (int k = 0; k < kCodedBlockCount; ++k) {
    const std::size_t samples = Samples(Blocks[static_cast<std::size_t>(k)]);
    memory.rooms[static_cast<std::size_t>(k)] = {carver.take<std::uint8_t>(BlockRoom(samples)),
                                                 BlockRoom(samples)};
    largest = std::max(largest, samples);
  }
  memory.counts = carver.take<SymbolTotals>(kCodedBlockCount);
  memory.zoneWords = (largest + 63) / 64;
  memory.zoneBits = carver.take<std::uint64_t>(memory.zoneWords * workers);
  memory.nodes = carver.take<NodeTable>(kGroupCount);
  memory.codes = carver.take<CodeTable>(kGroupCount);
}

// The coded blocks, largest first, so that the last ones claimed are short.
std::array<int, kCodedBlockCount> ByDescendingSize(const BlockTable& Blocks) {
  std::array<int, kCodedBlockCount> order{};
  for (int k = 0; k < kCodedBlockCount; ++k) order[static_cast<std::size_t>(k)] = k;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return Samples(Blocks[static_cast<std::size_t>(a)]) > Samples(Blocks[static_cast<std::size_t>(b)]);
  });
  return order;
}

// One block's part of its group: its stream, then where its bits go in the
// group's coded data and where they were written.
struct BlockPart {
  CodecError error = CodecError::None;
  std::span<const std::uint8_t> stream;
  MemoryBlock ownStream;
  std::uint64_t firstBit = 0, bits = 0;
  std::uint8_t* coded = nullptr;
  MemoryBlock ownCoded;
};

void QuantizeBlock(Platform& platform, const BlockTable& Blocks, int k, const BlockCoderMemory& memory,
                   unsigned worker, BlockPart& part) {
  const tBLOCK& block = Blocks[static_cast<std::size_t>(k)];
  SymbolTotals& counts = memory.counts[k];
  std::uint64_t* bits = memory.zoneBits + memory.zoneWords * worker;
  if (block.Q < 1 || block.Z < 0) {
    part.error = CodecError::GroupTooLarge;  // as the group's coder reports it
    return;
  }
  std::span<std::uint8_t> room = memory.rooms[static_cast<std::size_t>(k)];
  std::int64_t length = QuantizeBlocksFast(Blocks, k, k, room, counts, bits);
  if (length < 0) {
    part.ownStream = MemoryBlock(platform, LargestBlockStream(Samples(block)));
    if (!part.ownStream) {
      part.error = CodecError::NoMemory;
      return;
    }
    room = {part.ownStream.as<std::uint8_t>(), part.ownStream.size()};
    length = QuantizeBlocksFast(Blocks, k, k, room, counts, bits);
  }
  part.stream = room.first(static_cast<std::size_t>(length));
}

// Writes the block's bits, from their place's bit within its byte on, over
// its own coefficients, which its quantizer has read by then.
void EncodeBlock(Platform& platform, const BlockTable& Blocks, int k, const CodeTable& codes,
                 bool last, BlockPart& part) {
  const tBLOCK& block = Blocks[static_cast<std::size_t>(k)];
  const auto startBit = static_cast<unsigned>(part.firstBit % 8);
  const std::size_t bytes = static_cast<std::size_t>((startBit + part.bits + 7) / 8) + 8;
  part.coded = reinterpret_cast<std::uint8_t*>(block.blockbuf);
  if (bytes > 2 * Samples(block)) {
    part.ownCoded = MemoryBlock(platform, bytes);
    if (!part.ownCoded) {
      part.error = CodecError::NoMemory;
      return;
    }
    part.coded = part.ownCoded.as<std::uint8_t>();
  }
  EncodeStreamPart(part.stream, codes, part.coded, startBit, last);
}

// The group's code from its blocks' counts together, and each block's place.
CodecError PlaceGroup(BlockGroup group, std::size_t pixels, const BlockCoderMemory& memory,
                      std::size_t g, CountRule rule,
                      std::array<BlockPart, kCodedBlockCount>& parts, CodedGroup& coded) {
  SymbolTotals totals{};
  std::uint64_t streamBytes = 0;
  for (int k = group.first; k <= group.last; ++k) {
    const BlockPart& part = parts[static_cast<std::size_t>(k)];
    if (part.error != CodecError::None) return part.error;
    streamBytes += part.stream.size();
    for (std::size_t s = 0; s < totals.size(); ++s) totals[s] += memory.counts[k][s];
  }
  if (streamBytes > StreamLimit(pixels)) return CodecError::GroupTooLarge;
  const CodeTable& codes = memory.codes[g];
  coded.stored = choose_counts(rule, totals, memory.nodes[g], memory.codes[g]);
  const auto endBits = static_cast<std::uint64_t>(codes[kEndOfGroup].code_bits);
  const std::uint64_t total = CodedBits(totals, codes);
  if ((total + 7) / 8 > CodedLimit(pixels)) return CodecError::GroupTooLarge;
  std::uint64_t at = 0;
  for (int k = group.first; k <= group.last; ++k) {
    BlockPart& part = parts[static_cast<std::size_t>(k)];
    part.firstBit = at;
    part.bits = CodedBits(memory.counts[k], codes) - endBits + (k == group.last ? endBits : 0);
    at += part.bits;
  }
  return CodecError::None;
}

// The blocks' bytes joined at the start of the group's area, each moved down
// to its place and its first byte merged with the last one before it. A
// block's bytes are fewer than its coefficients', so no block is overwritten
// before it is moved; when one had to be written elsewhere that need not
// hold, and the group is joined in a block of its own.
CodecError JoinGroup(Platform& platform, const BlockTable& Blocks, BlockGroup group,
                     std::array<BlockPart, kCodedBlockCount>& parts, CodedGroup& coded) {
  const BlockPart& lastPart = parts[static_cast<std::size_t>(group.last)];
  const auto length = static_cast<std::size_t>((lastPart.firstBit + lastPart.bits + 7) / 8);
  auto* base = reinterpret_cast<std::uint8_t*>(Blocks[static_cast<std::size_t>(group.first)].blockbuf);
  for (int k = group.first; k <= group.last; ++k) {
    if (!parts[static_cast<std::size_t>(k)].ownCoded) continue;
    coded.own = MemoryBlock(platform, length + 8);
    if (!coded.own) return CodecError::NoMemory;
    base = coded.own.as<std::uint8_t>();
    break;
  }
  for (int k = group.first; k <= group.last; ++k) {
    const BlockPart& part = parts[static_cast<std::size_t>(k)];
    std::uint8_t* to = base + part.firstBit / 8;
    const auto bytes = static_cast<std::size_t>((part.firstBit % 8 + part.bits + 7) / 8);
    if (bytes == 0) continue;
    const std::uint8_t shared = part.firstBit % 8 != 0 ? *to : 0;
    std::memmove(to, part.coded, bytes);
    *to |= shared;
  }
  coded.bytes = {base, length};
  return CodecError::None;
}

void CodeGroupsByBlocks(Platform& platform, const BlockTable& Blocks, std::size_t pixels,
                        const BlockCoderMemory& memory, TaskRunner& runner, CountRule rule,
                        std::array<CodedGroup, kGroupCount>& groups) {
  const std::array<int, kCodedBlockCount> order = ByDescendingSize(Blocks);
  std::array<BlockPart, kCodedBlockCount> parts;
  runner.forRange(kCodedBlockCount, [&](std::size_t begin, std::size_t end, unsigned worker) {
    for (std::size_t i = begin; i < end; ++i)
      QuantizeBlock(platform, Blocks, order[i], memory, worker, parts[static_cast<std::size_t>(order[i])]);
  });
  std::array<int, kCodedBlockCount> groupOf{};
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    const BlockGroup group = kBlockGroups[g];
    for (int k = group.first; k <= group.last; ++k) groupOf[static_cast<std::size_t>(k)] = static_cast<int>(g);
    groups[g].error = PlaceGroup(group, pixels, memory, g, rule, parts, groups[g]);
  }
  runner.forRange(kCodedBlockCount, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      const int k = order[i];
      const auto g = static_cast<std::size_t>(groupOf[static_cast<std::size_t>(k)]);
      if (groups[g].error != CodecError::None) continue;
      EncodeBlock(platform, Blocks, k, memory.codes[g], k == kBlockGroups[g].last,
                  parts[static_cast<std::size_t>(k)]);
    }
  });
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    if (groups[g].error != CodecError::None) continue;
    const BlockGroup group = kBlockGroups[g];
    for (int k = group.first; k <= group.last && groups[g].error == CodecError::None; ++k)
      groups[g].error = parts[static_cast<std::size_t>(k)].error;
    if (groups[g].error == CodecError::None)
      groups[g].error = JoinGroup(platform, Blocks, group, parts, groups[g]);
  }
}

// ---------------------------------------------------------------- sending

CodecError SendGroup(CodecState& state, std::size_t g, const CodedGroup& group, ByteSink& out,
                     CodecRun& run) {
  if (group.error != CodecError::None) return group.error;
  state.hufftable.count = group.stored;
  std::uint8_t section[kCountSectionBytes];
  StoreCountSection(state.hufftable, section);
  if (!out.put(section) || !out.put(group.bytes)) return CodecError::OutputFailed;
  run.groupBytes[g] = static_cast<std::uint32_t>(group.bytes.size());
  run.codedBytes += run.groupBytes[g];
  return CodecError::None;
}

}  // namespace

// Blocks 0 to 59 fill the image but for region 3.
std::size_t CodedAreaSamples(std::uint16_t width, std::uint16_t height) {
  return std::size_t{width} * height - High(width) * High(height) + kSimdPadding;
}

void LayOutBlocksAt(std::int16_t* coefficients, std::uint16_t width, std::uint16_t height,
                    BlockTable& Blocks) {
  Blocks[0].blockbuf = coefficients;
  Blocks[0].width = width;
  Blocks[0].height = height;
  ComputeBlkSizeAndAddr(Blocks);
}

MemoryBlock CodedBlockArea(Platform& platform, std::uint16_t width, std::uint16_t height,
                           BlockTable& Blocks) {
  MemoryBlock area(platform, CodedAreaSamples(width, height) * sizeof(std::int16_t));
  if (area) LayOutBlocksAt(area.as<std::int16_t>(), width, height, Blocks);
  return area;
}

bool LayOutEncoder(CodecArena& arena, std::uint16_t width, std::uint16_t height, unsigned workers,
                   EncoderMemory& memory, BlockTable& Blocks) {
  const std::size_t pixels = std::size_t{width} * height;
  memory.workers = workers;
  memory.coderCount = 1;
  const BlockTable sizes = BlockSizes(width, height);
  const auto carveCoders = [&](Carver& carver) {
    if (workers > 1) CarveBlockCoders(carver, sizes, workers, memory.blocks);
    else CarveCoders(carver, LargestCodedBlock(width, height), pixels, false, memory);
  };
  // No group is coded before the transform is done with its stages, so the
  // coders' rooms lie over the stages: the pages the transform touched serve
  // the coders again, and the peak is the larger of the two, not their sum.
  Carver coders;
  carveCoders(coders);
  const std::size_t shared = std::max(AnalysisBytes(width, height, workers), coders.used());
  const auto carve = [&](Carver& carver) {
    memory.coefficients = carver.take<std::int16_t>(CodedAreaSamples(width, height));
    memory.stages = carver.take<std::byte>(shared);
    Carver over(memory.stages);
    carveCoders(over);
  };
  if (!CarveInArena(arena, carve)) return false;
  LayOutBlocksAt(memory.coefficients, width, height, Blocks);
  return true;
}

CodecError WriteCodedBlocks(Platform& platform, CodecState& state, const EncoderMemory& memory,
                            std::size_t pixels, ByteSink& out, CodecRun& run, TaskRunner& runner,
                            CountRule rule) {
  state.quanta.Dqt = kDqtMarker;
  state.quanta.Lq = 0;
  std::uint8_t quantSection[kQuantSectionBytes];
  StoreQuantSection(state.quanta, quantSection);
  if (!out.put(quantSection)) return CodecError::OutputFailed;
  state.hufftable.Dht = kDhtMarker;

  if (memory.blocks.counts == nullptr && (memory.coderCount == 1 || runner.workers() == 1)) {
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      const CodedGroup group =
          CodeGroup(platform, state.Blocks, kBlockGroups[g], pixels, memory.coders[0], rule);
      if (const CodecError error = SendGroup(state, g, group, out, run); error != CodecError::None)
        return error;
    }
    return CodecError::None;
  }
  // The groups are independent until they are sent, in order.
  std::array<CodedGroup, kGroupCount> groups;
  if (memory.blocks.counts != nullptr) {
    CodeGroupsByBlocks(platform, state.Blocks, pixels, memory.blocks, runner, rule, groups);
  } else {
    runner.forRange(kGroupCount, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t g = begin; g < end; ++g)
        groups[g] = CodeGroup(platform, state.Blocks, kBlockGroups[g], pixels, memory.coders[g], rule);
    });
  }
  for (std::size_t g = 0; g < kGroupCount; ++g)
    if (const CodecError error = SendGroup(state, g, groups[g], out, run); error != CodecError::None)
      return error;
  return CodecError::None;
}

CodecError WriteCodedBlocks(Platform& platform, CodecState& state, std::size_t pixels,
                            ByteSink& out, CodecRun& run, TaskRunner& runner, CountRule rule) {
  CodecArena arena(platform);
  EncoderMemory memory;
  memory.coderCount = runner.workers() > 1 ? kGroupCount : 1;
  std::size_t largest = 0;
  for (const BlockGroup group : kBlockGroups) largest = std::max(largest, LargestBlock(state.Blocks, group));
  Carver measure;
  CarveCoders(measure, largest, pixels, true, memory);
  std::byte* base = arena.reserve(measure.used());
  if (base == nullptr) return CodecError::NoMemory;
  Carver carver(base);
  CarveCoders(carver, largest, pixels, true, memory);
  return WriteCodedBlocks(platform, state, memory, pixels, out, run, runner, rule);
}

}  // namespace corvane
