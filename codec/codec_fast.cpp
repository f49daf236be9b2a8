/*
 * Runs compression and decompression with the transform streamed between rows and coded blocks,
 * all working memory being carved from one arena block. Each entry point sets up its workers
 * first, because their number decides the size of the stage buffers, then lays out the memory and
 * resets the run. Compression transforms the rows, designs the quantizer from sums gathered on the
 * way and writes the coded blocks. Decompression decodes the groups in file order and runs the
 * last one alongside the synthesis.
 */
#include "codec/codec_fast.h"

#include <algorithm>

#include "codec/codec_arena.h"
#include "codec/edge_mend.h"
#include "codec/encoder_stages.h"
#include "codec/groups.h"
#include "coding/huffman_fast.h"
#include "coding/quantizer_design.h"
#include "platform/carver.h"
#include "platform/threads.h"

namespace corvane {
namespace {

// The decoder's working memory for one image, laid out in one block: the
// coded blocks with the kernels' slack, the Huffman decoder's tables and
// the synthesis stages.
struct DecoderMemory {
  std::int16_t* coefficients = nullptr;
  std::byte* tables = nullptr;
  std::byte* stages = nullptr;
};

// CarveInArena calls `carve` twice, first to measure and then over the real block, so the pointers
// left in `memory` are those of the second pass. Both passes must take the same pieces in the same
// order. When the arena has no room, `Blocks` is not touched.
bool LayOutDecoder(CodecArena& arena, std::uint16_t width, std::uint16_t height, unsigned workers,
                   DecoderMemory& memory, BlockTable& Blocks) {
  const auto carve = [&](Carver& carver) {
    memory.coefficients = carver.take<std::int16_t>(CodedAreaSamples(width, height));
    memory.tables = carver.take<std::byte>(GroupDecoderBytes());
    memory.stages = carver.take<std::byte>(SynthesisBytes(width, height, workers));
  };
  if (!CarveInArena(arena, carve)) return false;
  LayOutBlocksAt(memory.coefficients, width, height, Blocks);
  return true;
}

// The caller's arena, or one for this call alone.
class ArenaInUse {
 public:
  // own_ takes no block until something is reserved, so it costs no platform memory when the
  // caller's arena is used.
  ArenaInUse(Platform& platform, CodecArena* kept) : own_(platform), arena_(kept ? *kept : own_) {}
  CodecArena& operator*() { return arena_; }

 private:
  CodecArena own_;
  CodecArena& arena_;
};

}  // namespace

CodecError StreamCompressImage(Platform& basePlatform, CodecState& state, const InputRows& image,
                               double quality, ByteSink& out, CodecRun& run,
                               const CodecOptions& options) {
  Workers workers(basePlatform, ThreadsWorthUsing(image.width, image.height, options.threads));
  Platform& platform = workers.platform();
  ArenaInUse arena(basePlatform, options.arena);
  EncoderMemory memory;
  BlockTable layout{};
  if (!LayOutEncoder(*arena, image.width, image.height, workers.runner().workers(), memory, layout))
    return CodecError::NoMemory;
  run = CodecRun{platform.currentTimeMs(), 0};
  state.BMPWidth = image.width;
  state.BMPHeight = image.height;

  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(image.width, image.height), header);
  if (!out.put(header)) return CodecError::OutputFailed;

  BlockSumsTable sums;
  if (const CodecError error = TransformMended(platform, image, layout, sums, workers.runner(),
                                               run.edgePixelsAdjusted, memory.stages);
      error != CodecError::None)
    return error;
  // The transform worked on a separate table; only the coded entries are copied, and the remaining
  // entries of state.Blocks keep what they held. The quantizer design and the coder read
  // state.Blocks, so the copy precedes them.
  std::copy_n(layout.begin(), kCodedBlockCount, state.Blocks.begin());
  DesignQuantizerFromSums(state.Blocks, state.quanta, sums, quality);
  return WriteCodedBlocks(platform, state, memory, std::size_t{image.width} * image.height, out,
                          run, workers.runner());
}

CodecError StreamDecompressContents(Platform& basePlatform, CodecState& state,
                                    std::span<const std::uint8_t> contents,
                                    const OutputRows& image, CodecRun& run,
                                    const CodecOptions& options) {
  const std::uint16_t width = image.width;
  const std::uint16_t height = image.height;
  Workers workers(basePlatform, ThreadsWorthUsing(width, height, options.threads));
  Platform& platform = workers.platform();
  ArenaInUse arena(basePlatform, options.arena);
  DecoderMemory memory;
  if (!LayOutDecoder(*arena, width, height, workers.runner().workers(), memory, state.Blocks))
    return CodecError::NoMemory;
  run = CodecRun{platform.currentTimeMs(), 0};
  state.BMPWidth = width;
  state.BMPHeight = height;

  if (contents.size() < kQuantSectionBytes) return CodecError::Truncated;
  std::size_t at = ReadQuantTable(contents.data(), state.quanta, state.Blocks);
  // The checked minimum of 130 x 130 gives 16900 - 16 = 16884, so the subtraction cannot wrap.
  const std::size_t room = std::size_t{width} * height - 16;  // the plain symbol area
  // Captures by reference and uses `at` and the counts as they stand when it is called, so it must
  // run after its own group's table is read and before the next one replaces it. `at` moves on
  // only after a success.
  const auto decode = [&](std::size_t g) {
    const BlockGroup group = kBlockGroups[g];
    std::size_t consumed = 0;
    const CoderStatus status =
        DecodeGroupFast(memory.tables, contents.subspan(at), state.hufftable.count, state.Blocks,
                        group.first, group.last, room, consumed);
    if (status != CoderStatus::Ok) return false;
    at += consumed;
    run.groupBytes[g] = static_cast<std::uint32_t>(consumed);
    run.codedBytes += run.groupBytes[g];
    return true;
  };
  // Where a group ends is found only by decoding it: the groups in turn, the
  // last one beside the synthesis of the regions that read the others alone.
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    if (contents.size() - at < kCountSectionBytes) return CodecError::Truncated;
    at += ReadHuffmanTable(contents.data() + at, state.hufftable);
    // With three groups, 0 and 1 are decoded here. For group 2 only the table is read, which
    // leaves `at` and the counts ready for lastGroup.
    if (g + 1 < kGroupCount && !decode(g)) return CodecError::Damaged;
  }
  const AlongsideWork lastGroup{1, [&](std::size_t) { return decode(kGroupCount - 1); }};
  // From here on `at` and the run's counts belong to lastGroup, which may change them while the
  // synthesis runs.
  if (!StreamSynthesisToPixels(memory.stages, state.Blocks, nullptr, image, workers.runner(),
                               lastGroup))
    return CodecError::Damaged;
  return CodecError::None;
}

}  // namespace corvane
