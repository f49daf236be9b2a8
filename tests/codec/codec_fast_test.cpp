// The streamed engine against the plain one: the same file for every image,
// the same pixels for every file, the same reason for every refusal.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/codec.h"
#include "codec/codec_arena.h"
#include "codec/factor.h"
#include "tests/support/test_card.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestCard;
using testing::TestPlatform;
using testing::ViewOf;

constexpr CodecOptions kPlain{CodecEngine::Plain, 1};
constexpr CodecOptions kStreamed{CodecEngine::Streamed, 1};
const int kRates[] = {1, 15, 50, 100};

Bytes Compress(const GrayImageView& image, int rate, const CodecOptions& options) {
  TestPlatform platform;
  Bytes file;
  EXPECT_EQ(CompressToBytes(platform, image, QualityForRate(static_cast<std::int16_t>(rate)), file,
                            options),
            CodecError::None);
  EXPECT_EQ(platform.liveBlocks(), 0u);
  return file;
}

struct Decoded {
  CodecError error;
  Bytes pixels;
};

Decoded Decompress(const Bytes& file, const CodecOptions& options) {
  TestPlatform platform;
  GrayImage image;
  const CodecError error = DecompressBytes(platform, file, image, options);
  EXPECT_EQ(platform.liveBlocks(), 0u);
  return {error, std::move(image.pixels)};
}

void ExpectSameCodec(std::uint16_t w, std::uint16_t h, int rate, unsigned threads = 1) {
  SCOPED_TRACE(::testing::Message() << w << " x " << h << ", factor " << rate << ", " << threads
                                    << " threads");
  const Bytes pixels = TestCard(w, h, w * 7u + h);
  const Bytes plain = Compress(ViewOf(pixels, w, h), rate, kPlain);
  const CodecOptions streamed{CodecEngine::Streamed, threads};
  ASSERT_EQ(Compress(ViewOf(pixels, w, h), rate, streamed), plain);
  const Decoded expected = Decompress(plain, kPlain);
  ASSERT_EQ(expected.error, CodecError::None);
  const Decoded actual = Decompress(plain, streamed);
  ASSERT_EQ(actual.error, CodecError::None);
  EXPECT_EQ(actual.pixels, expected.pixels);
}

// Every width and every height of the sweep, each factor class in turn.
TEST(StreamedEngine, WritesAndReadsThePlainBytesOverASweepOfSizes) {
  for (std::uint16_t side = 130; side <= 300; ++side) {
    ExpectSameCodec(side, 137, kRates[side % 4]);
    ExpectSameCodec(141, side, kRates[(side + 1) % 4]);
  }
  for (const int rate : kRates) ExpectSameCodec(1023, 700, rate);
}

// Images of a megapixel and more, the smallest that threads work on, of odd
// sizes: every thread count's files and pixels are the plain engine's.
TEST(StreamedEngine, GivesTheSameBytesWithAnyNumberOfThreads) {
  for (const unsigned threads : {2u, 3u, 8u})
    for (const int rate : {1, 15}) {
      ExpectSameCodec(1031, 1029, rate, threads);
      ExpectSameCodec(1283, 821, rate, threads);
    }
}

// Noise at factor 1: the third group's stream outgrows the room kept for it
// (on one thread the group's, on several its blocks') and moves to a larger
// block part of the way through, and the coded bytes come out as the plain
// engine's.
TEST(StreamedEngine, AStreamLargerThanItsRoomComesOutTheSame) {
  constexpr std::uint16_t kWidth = 1024, kHeight = 768;
  std::mt19937 random(5);
  std::uniform_int_distribution<int> level(0, 255);
  Bytes noise(std::size_t{kWidth} * kHeight);
  for (auto& pixel : noise) pixel = static_cast<std::uint8_t>(level(random));
  const GrayImageView view = ViewOf(noise, kWidth, kHeight);
  const Bytes expected = Compress(view, 1, kPlain);
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    TestPlatform platform;
    Bytes file;
    ASSERT_EQ(CompressToBytes(platform, view, QualityForRate(1), file,
                              {CodecEngine::Streamed, threads}),
              CodecError::None);
    EXPECT_GT(platform.allocations, 1u) << "the stream fitted its room: the test shows nothing";
    EXPECT_EQ(file, expected);
  }
}

// One arena through a batch of images of other sizes, encodes and decodes
// taking turns: what an image leaves in it never shows in the next one's
// bytes or pixels, and it is taken again only for a larger image.
TEST(StreamedEngine, AnArenaKeptAcrossImagesChangesNoByte) {
  struct Size {
    std::uint16_t width, height;
  };
  const Size sizes[] = {{517, 389}, {150, 140}, {1023, 700}, {417, 389}, {130, 130}};
  TestPlatform platform;
  CodecArena arena(platform);
  for (const unsigned threads : {1u, 3u}) {
    const CodecOptions kept{CodecEngine::Streamed, threads, kDefaultMaxPixels, &arena};
    for (const Size size : sizes) {
      SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", " << threads
                                        << " threads");
      const Bytes pixels = TestCard(size.width, size.height, size.width + 3u * size.height);
      const GrayImageView view = ViewOf(pixels, size.width, size.height);
      const Bytes expected = Compress(view, 15, kPlain);
      Bytes file;
      ASSERT_EQ(CompressToBytes(platform, view, QualityForRate(15), file, kept), CodecError::None);
      EXPECT_EQ(file, expected);
      GrayImage decoded;
      ASSERT_EQ(DecompressBytes(platform, file, decoded, kept), CodecError::None);
      EXPECT_EQ(decoded.pixels, Decompress(expected, kPlain).pixels);
      EXPECT_EQ(platform.liveBlocks(), 1u);
    }
  }
  const std::uint64_t taken = platform.allocations;
  Bytes file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(TestCard(300, 300, 1), 300, 300), QualityForRate(15),
                            file, {CodecEngine::Streamed, 1, kDefaultMaxPixels, &arena}),
            CodecError::None);
  EXPECT_EQ(platform.allocations, taken) << "a smaller image fits the arena as it is";
  arena.release();
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

// Both engines must give the same verdict, and the same pixels when they
// accept the data.
void ExpectSameVerdict(const Bytes& file) {
  const Decoded plain = Decompress(file, kPlain);
  const Decoded streamed = Decompress(file, kStreamed);
  ASSERT_EQ(streamed.error, plain.error);
  if (plain.error == CodecError::None) {
    EXPECT_EQ(streamed.pixels, plain.pixels);
  }
}

TEST(StreamedEngine, RefusesDamagedFilesAsThePlainEngine) {
  const Bytes pixels = TestCard(160, 150, 3);
  const Bytes file = Compress(ViewOf(pixels, 160, 150), 15, kPlain);
  for (std::size_t cut = 0; cut < file.size(); cut += cut < 2000 ? 1 : 7) {
    SCOPED_TRACE(::testing::Message() << "cut to " << cut);
    ExpectSameVerdict(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
  }
  std::mt19937 random(17);
  std::uniform_int_distribution<std::size_t> at(14, file.size() - 1);
  for (int flip = 0; flip < 400; ++flip) {
    Bytes damaged = file;
    const std::size_t byte = at(random);
    damaged[byte] = static_cast<std::uint8_t>(damaged[byte] ^ (1u << (flip % 8)));
    SCOPED_TRACE(::testing::Message() << "byte " << byte << " bit " << flip % 8);
    ExpectSameVerdict(damaged);
  }
}

}  // namespace
}  // namespace corvane
