// Whole images through the codec: a size of at least 130 x 130, an encoder,
// a factor, a row stride and pixels, all chosen by the fuzzer, compressed
// and decompressed again. Every image of the codec's domain must compress,
// the streamed engine writing the plain one's bytes, its file must
// decompress to the same size, and the file cut by one byte must be refused
// rather than decoded. The optimising encoder must write no
// more than the plain one at the same factor; a file asked for by size is
// never larger than asked and, when it says it reached the size, close to it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/codec.h"
#include "codec/factor.h"
#include "fuzz/fuzz_support.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"
#include "tests/support/test_platform.h"
#include "wavelet/blkcomp.h"

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sides from 130 to 161: larger ones take longer and reach no other code.
constexpr unsigned kSideChoices = 32;

enum class Encoder { Plain, Optimizing, ToSize };

struct Picture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::size_t stride = 0;
  Bytes pixels;  // exactly (height - 1) * stride + width bytes

  GrayImageView view() const { return {pixels.data(), stride, width, height}; }
};

// The pixels either repeat the input's bytes, or follow it as runs of
// (level, length) pairs, which make the flat areas and hard edges that
// raw bytes rarely do.
void Paint(std::span<const std::uint8_t> source, bool runs, Picture& picture) {
  const std::size_t count = std::size_t{picture.width} * picture.height;
  Bytes levels;
  levels.reserve(count);
  for (std::size_t i = 0; levels.size() < count; i += runs ? 2 : 1) {
    if (source.empty()) {
      levels.resize(count, 0x80);
      break;
    }
    const std::uint8_t level = source[i % source.size()];
    const std::size_t length = runs ? 1u + source[(i + 1) % source.size()] * 8u : 1u;
    levels.insert(levels.end(), std::min(length, count - levels.size()), level);
  }
  for (std::size_t row = 0; row < picture.height; ++row)
    std::copy_n(levels.begin() + static_cast<std::ptrdiff_t>(row * picture.width), picture.width,
                picture.pixels.begin() + static_cast<std::ptrdiff_t>(row * picture.stride));
}

Bytes FileBy(const Picture& picture, std::int16_t rate, const CodecOptions& options) {
  testing::TestPlatform platform;
  Bytes file;
  FUZZ_CHECK(CompressToBytes(platform, picture.view(), QualityForRate(rate), file, options) ==
             CodecError::None);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  return file;
}

// The plain encoder's file, which the streamed engine (on one thread or
// three) must write byte for byte.
Bytes PlainFile(const Picture& picture, std::int16_t rate, unsigned threads = 1) {
  const Bytes file = FileBy(picture, rate, {CodecEngine::Plain, 1});
  FUZZ_CHECK(FileBy(picture, rate, {CodecEngine::Streamed, threads}) == file);
  return file;
}

Bytes OptimizedFile(const Picture& picture, std::int16_t rate) {
  testing::TestPlatform platform;
  CodecState state;
  Bytes file;
  VectorSink sink(file);
  FUZZ_CHECK(CompressOptimized(platform, state, picture.view(), QualityForRate(rate), sink) ==
             CodecError::None);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(file.size() <= PlainFile(picture, rate).size());
  return file;
}

// A budget from 0.04 to 4 bits per pixel by the factor: the lowest ones
// fall below the tables every file has, or below the image's smallest file.
Bytes SizedFileOf(const Picture& picture, std::int16_t rate, bool optimizing) {
  const std::uint64_t budget = BytesForBitsPerPixel(rate / 25.0, picture.width, picture.height);
  testing::TestPlatform platform;
  CodecState state;
  Bytes file;
  VectorSink sink(file);
  const SizedFile sized =
      CompressToSize(platform, state, picture.view(), budget,
                     optimizing ? SizeEncoder::Optimizing : SizeEncoder::Plain, sink);
  FUZZ_CHECK(sized.error == CodecError::None);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  if (sized.verdict == SizeVerdict::BelowOverhead || sized.verdict == SizeVerdict::BelowSmallest) {
    FUZZ_CHECK(file.empty());
    FUZZ_CHECK(budget < std::max<std::uint64_t>(kFileOverheadBytes, sized.smallest));
    return PlainFile(picture, rate);
  }
  FUZZ_CHECK(file.size() == sized.bytes && file.size() <= budget);
  const double closest = (1.0 - kSizeTolerance) * static_cast<double>(budget);
  if (sized.verdict == SizeVerdict::Reached)
    FUZZ_CHECK(static_cast<double>(file.size()) >= closest);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  Picture picture;
  picture.width = static_cast<std::uint16_t>(kMinImageSide + data[0] % kSideChoices);
  picture.height = static_cast<std::uint16_t>(kMinImageSide + data[1] % kSideChoices);
  const auto rate = static_cast<std::int16_t>(kMinRate + data[2] % kMaxRate);
  picture.stride = picture.width + data[3] % 8u;
  const bool runs = (data[4] & 1) != 0;
  // The plain encoder 14 times in 16: the optimising one costs ten times as
  // much, and the size search several passes.
  const int choice = (data[4] >> 1) % 16;
  const Encoder encoder = choice < 14 ? Encoder::Plain : choice == 14 ? Encoder::Optimizing
                                                                      : Encoder::ToSize;
  picture.pixels.assign((picture.height - 1u) * picture.stride + picture.width, 0);
  Paint({data + 5, size - 5}, runs, picture);

  const bool optimizingToSize = (data[4] & 32) != 0;
  const unsigned threads = (data[4] & 64) != 0 ? 3 : 1;
  const Bytes file = encoder == Encoder::Plain ? PlainFile(picture, rate, threads)
                     : encoder == Encoder::Optimizing
                         ? OptimizedFile(picture, rate)
                         : SizedFileOf(picture, rate, optimizingToSize);
  SOFHEAD head{};
  FUZZ_CHECK(ReadFileHeader(file, head) == CodecError::None);
  FUZZ_CHECK(head.X == picture.width && head.Y == picture.height);

  testing::TestPlatform platform;
  GrayImage image;
  FUZZ_CHECK(DecompressBytes(platform, file, image, {CodecEngine::Streamed, threads}) ==
             CodecError::None);
  FUZZ_CHECK(image.width == picture.width && image.height == picture.height);
  FUZZ_CHECK(image.pixels.size() == std::size_t{picture.width} * picture.height);

  // The last byte holds the end symbol's last bit: without it the file ends
  // inside its last group.
  GrayImage cut;
  FUZZ_CHECK(DecompressBytes(platform, std::span(file).first(file.size() - 1), cut,
                             {CodecEngine::Plain, 1}) != CodecError::None);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  return 0;
}
