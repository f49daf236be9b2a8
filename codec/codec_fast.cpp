#include "codec/codec_fast.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "codec/groups.h"
#include "codec/thread_pool.h"
#include "coding/huffman_fast.h"
#include "coding/quantize.h"
#include "coding/quantize_fast.h"
#include "platform/memory_block.h"
#include "wavelet/transform_fast.h"

namespace corvane {
namespace {

// Memory calls from several threads, one at a time; everything else goes
// straight through. Platforms need not be thread-safe.
class SerializedPlatform final : public Platform {
 public:
  explicit SerializedPlatform(Platform& inner) : inner_(inner) {}
  void* allocateZeroed(std::size_t size) override {
    const std::lock_guard lock(mutex_);
    return inner_.allocateZeroed(size);
  }
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override {
    const std::lock_guard lock(mutex_);
    return inner_.reallocate(block, oldSize, newSize);
  }
  void release(void* block) override {
    const std::lock_guard lock(mutex_);
    inner_.release(block);
  }
  FileHandle openFile(const std::string& path, FileMode mode) override {
    return inner_.openFile(path, mode);
  }
  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override {
    return inner_.readFile(file, buffer, count);
  }
  std::uint32_t writeFile(FileHandle file, const void* buffer, std::uint32_t count) override {
    return inner_.writeFile(file, buffer, count);
  }
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override {
    return inner_.seekFile(file, offset, origin);
  }
  bool closeFile(FileHandle file) override { return inner_.closeFile(file); }
  std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                       OutputError& error) override {
    return inner_.createOutput(targetPath, mode, error);
  }
  std::uint32_t currentTimeMs() override { return inner_.currentTimeMs(); }
  void showMessage(const std::string& text, const std::string& title,
                   MessageStyle style) override {
    const std::lock_guard lock(mutex_);
    inner_.showMessage(text, title, style);
  }
  void setPanelText(Panel panel, const std::string& text) override {
    inner_.setPanelText(panel, text);
  }

 private:
  Platform& inner_;
  std::mutex mutex_;
};

std::size_t High(std::size_t n) { return (n - 1) >> 1; }

// The plain design's variance from the sums gathered by the transform:
// sum (c - m)^2 = sum c^2 - 2 m sum c + n m^2 exactly, and so modulo 2^32,
// as long as no deviation c - m leaves 16 bits; otherwise the plain way.
double BlockVariance(const BlockSums& sums, const tBLOCK& block) {
  const std::size_t n = std::size_t{block.width} * block.height;
  if (n == 0) return 0.0;
  const auto total = static_cast<std::int32_t>(static_cast<std::uint32_t>(sums.sum));
  const std::int64_t mean = rounded_block_mean(total, n);
  std::uint32_t sqtotal = 0;
  if (sums.max - mean <= 32767 && sums.min - mean >= -32768) {
    const std::int64_t exact = static_cast<std::int64_t>(sums.squares) - 2 * mean * sums.sum +
                               static_cast<std::int64_t>(n) * mean * mean;
    sqtotal = static_cast<std::uint32_t>(static_cast<std::uint64_t>(exact));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto deviation = static_cast<std::int16_t>(block.blockbuf[i] - mean);
      sqtotal += static_cast<std::uint32_t>(deviation * deviation);
    }
  }
  return static_cast<double>(sqtotal) / static_cast<double>(n);
}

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

void DesignQuantizerFromSums(CodecState& state, const BlockSumsTable& sums, double quality) {
  for (int i = 0; i < kBlockCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double variance = i >= 4 && i < kCodedBlockCount ? BlockVariance(sums[k], state.Blocks[k]) : 0.0;
    set_quantizer(state.Blocks, state.quanta, i, quantizer_for_variance(i, variance, quality));
  }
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

CodecError StreamCompressImage(Platform& basePlatform, CodecState& state, const GrayImageView& image,
                               double quality, ByteSink& out, CodecRun& run, unsigned threads) {
  SerializedPlatform serialized(basePlatform);
  Platform& platform = threads > 1 ? serialized : basePlatform;
  BlockTable layout{};
  const MemoryBlock area = CodedBlockArea(platform, image.width, image.height, layout);
  if (!area) return CodecError::NoMemory;
  run = CodecRun{platform.currentTimeMs(), 0};
  state.BMPWidth = image.width;
  state.BMPHeight = image.height;

  std::uint8_t header[kSofHeadBytes];
  StoreSofHead(MakeSofHead(image.width, image.height), header);
  if (!out.put(header)) return CodecError::OutputFailed;

  ThreadPool pool(threads);
  BlockSumsTable sums;
  const PixelRows rows{const_cast<std::uint8_t*>(image.pixels), image.stride, image.width,
                       image.height};
  if (!StreamWaveletTransToBlks(platform, rows, layout, nullptr, sums, pool))
    return CodecError::TransformNoMemory;
  std::copy_n(layout.begin(), kCodedBlockCount, state.Blocks.begin());
  DesignQuantizerFromSums(state, sums, quality);
  return WriteCodedBlocks(platform, state, std::size_t{image.width} * image.height, out, run, pool);
}

CodecError StreamDecompressContents(Platform& basePlatform, CodecState& state,
                                    std::span<const std::uint8_t> contents, std::uint16_t width,
                                    std::uint16_t height, std::uint8_t* pixels,
                                    std::size_t stride, CodecRun& run, unsigned threads) {
  SerializedPlatform serialized(basePlatform);
  Platform& platform = threads > 1 ? serialized : basePlatform;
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

  ThreadPool pool(threads);
  const PixelRows rows{pixels, stride, width, height};
  if (!StreamSynthesisToPixels(platform, state.Blocks, nullptr, rows, pool))
    return CodecError::TransformNoMemory;
  return CodecError::None;
}

}  // namespace corvane
