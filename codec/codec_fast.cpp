#include "codec/codec_fast.h"

#include <algorithm>

#include "codec/edge_mend.h"
#include "codec/encoder_stages.h"
#include "codec/groups.h"
#include "coding/huffman_fast.h"
#include "coding/quantizer_design.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/transform_fast.h"

namespace corvane {

CodecError StreamCompressImage(Platform& basePlatform, CodecState& state, const GrayImageView& image,
                               double quality, ByteSink& out, CodecRun& run, unsigned threads) {
  Workers workers(basePlatform, threads);
  Platform& platform = workers.platform();
  BlockTable layout{};
  const MemoryBlock area = CodedBlockArea(platform, image.width, image.height, layout);
  if (!area) return CodecError::NoMemory;
  run = CodecRun{platform.currentTimeMs(), 0};
  state.BMPWidth = image.width;
  state.BMPHeight = image.height;

  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(image.width, image.height), header);
  if (!out.put(header)) return CodecError::OutputFailed;

  BlockSumsTable sums;
  if (const CodecError error = TransformMended(platform, image, layout, sums, workers.runner(),
                                               run.edgePixelsAdjusted);
      error != CodecError::None)
    return error;
  std::copy_n(layout.begin(), kCodedBlockCount, state.Blocks.begin());
  DesignQuantizerFromSums(state.Blocks, state.quanta, sums, quality);
  return WriteCodedBlocks(platform, state, std::size_t{image.width} * image.height, out, run,
                          workers.runner());
}

CodecError StreamDecompressContents(Platform& basePlatform, CodecState& state,
                                    std::span<const std::uint8_t> contents, std::uint16_t width,
                                    std::uint16_t height, std::uint8_t* pixels,
                                    std::size_t stride, CodecRun& run, unsigned threads) {
  Workers workers(basePlatform, threads);
  Platform& platform = workers.platform();
  const MemoryBlock area = CodedBlockArea(platform, width, height, state.Blocks);
  if (!area) return CodecError::NoMemory;
  run = CodecRun{platform.currentTimeMs(), 0};
  state.BMPWidth = width;
  state.BMPHeight = height;

  if (contents.size() < kQuantSectionBytes) return CodecError::Truncated;
  std::size_t at = ReadQuantTable(contents.data(), state.quanta, state.Blocks);
  const std::size_t room = std::size_t{width} * height - 16;  // the plain symbol area
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    const BlockGroup group = kBlockGroups[g];
    if (contents.size() - at < kCountSectionBytes) return CodecError::Truncated;
    at += ReadHuffmanTable(contents.data() + at, state.hufftable);
    std::size_t consumed = 0;
    const CoderStatus status = DecodeGroupFast(platform, contents.subspan(at), state.hufftable.count,
                                               state.Blocks, group.first, group.last, room, consumed);
    if (status == CoderStatus::NoMemory) return CodecError::CoderNoMemory;
    if (status != CoderStatus::Ok) return CodecError::Damaged;
    at += consumed;
    run.groupBytes[g] = static_cast<std::uint32_t>(consumed);
    run.codedBytes += run.groupBytes[g];
  }

  const OutputRows rows{pixels, stride, width, height};
  if (!StreamSynthesisToPixels(platform, state.Blocks, nullptr, rows, workers.runner()))
    return CodecError::NoMemory;  // the stages' buffers are the engine's working memory
  return CodecError::None;
}

}  // namespace corvane
