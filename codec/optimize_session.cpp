#include "codec/optimize_session.h"

#include "codec/groups.h"
#include "codec/level_shift.h"
#include "codec/optimize_bins.h"
#include "coding/quantize.h"
#include "coding/symbols.h"
#include "wavelet/blkcomp.h"

namespace corvane {
namespace {

std::uint64_t WorkspacePixels(const GrayImageView& image, std::uint64_t maxPixels) {
  if (CheckImageSize(image.width, image.height, maxPixels) != CodecError::None) return 0;
  return std::uint64_t{image.width} * image.height;
}

bool PutSection(ByteSink& out, const std::uint8_t* bytes, std::size_t length) {
  return out.put(std::span<const std::uint8_t>(bytes, length));
}

}  // namespace

EncoderSession::EncoderSession(Platform& platform, CodecState& state, const GrayImageView& image,
                               std::uint64_t maxPixels)
    : platform_(platform), state_(state), work_(platform, WorkspacePixels(image, maxPixels)) {
  error_ = CheckImageSize(image.width, image.height, maxPixels);
  if (error_ != CodecError::None) return;
  if (!work_) {
    error_ = CodecError::NoMemory;
    return;
  }
  run_ = CodecRun{platform.currentTimeMs(), 0};
  LevelShiftIn(image, work_.coefficients());
  state_.BMPWidth = image.width;
  state_.BMPHeight = image.height;
  const std::int32_t transformed = WaveletTransToBlks(
      platform, work_.coefficients(), state_.Blocks, work_.working(), image.width, image.height);
  if (transformed == kTransformNoMemory) error_ = CodecError::TransformNoMemory;
  else if (transformed != kTransformDone) error_ = CodecError::ImageTooSmall;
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

std::uint64_t EncoderSession::PriceDefault(double quality) {
  compute_quantizer(state_.Blocks, state_.quanta, quality);
  std::uint64_t bytes = kFileOverheadBytes;
  for (const BlockGroup group : kBlockGroups) {
    SymbolCounts wrapped{};
    const std::int64_t length =
        QuantizeBlk(state_.Blocks, work_.workingBytes(), group.first, group.last, wrapped);
    if (length < 0) return 0;
    bytes += CodedGroupBytes(
        CountSymbols(work_.workingBytes().first(static_cast<std::size_t>(length))));
  }
  return bytes;
}

std::uint64_t EncoderSession::SmallestFileBytes() const {
  std::uint64_t bytes = kFileOverheadBytes;
  for (const BlockGroup group : kBlockGroups) {
    TrueCounts counts{};
    for (int b = group.first; b <= group.last; ++b) {
      const tBLOCK& block = state_.Blocks[static_cast<std::size_t>(b)];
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
  if (!PutSection(out, header, sizeof header)) return CodecError::OutputFailed;
  state_.quanta.Dqt = kDqtMarker;
  state_.quanta.Lq = 0;
  std::uint8_t quantSection[kQuantSectionBytes];
  StoreQuantSection(state_.quanta, quantSection);
  if (!PutSection(out, quantSection, sizeof quantSection)) return CodecError::OutputFailed;

  state_.hufftable.Dht = kDhtMarker;
  run_.codedBytes = 0;
  for (const BlockGroup group : kBlockGroups) {
    const CodecError error = CompressGroup(platform_, state_, group, work_.workingBytes(),
                                           work_.symbols(), out, run_.codedBytes);
    if (error != CodecError::None) return error;
  }
  return CodecError::None;
}

}  // namespace corvane
