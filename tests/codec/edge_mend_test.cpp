// Images whose analysis would wrap are mended before they are coded: every
// encoder codes the same mended image, the files decode with the decoder as
// it is, without the patch of the opposite shade a wrap paints, and images
// that do not wrap are coded untouched.
#include "codec/edge_mend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bench/images.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "codec/fidelity.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"
#include "tests/support/test_platform.h"
#include "tests/support/wrapping_images.h"
#include "wavelet/blkcomp.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::GrayPicture;
using testing::TestPlatform;

GrayImageView View(const GrayPicture& picture) {
  return {picture.pixels.data(), picture.width, picture.width, picture.height};
}

// The eight ways a print can be turned: bit 0 upside down, bit 1 mirrored,
// bit 2 rows and columns exchanged (after the others).
GrayPicture Turned(const GrayPicture& print, int way) {
  const bool across = (way & 4) != 0;
  GrayPicture turned{across ? print.height : print.width, across ? print.width : print.height,
                     Bytes(print.pixels.size())};
  for (std::size_t r = 0; r < print.height; ++r) {
    for (std::size_t c = 0; c < print.width; ++c) {
      const std::size_t fromRow = (way & 1) ? print.height - 1 - r : r;
      const std::size_t fromColumn = (way & 2) ? print.width - 1 - c : c;
      const std::size_t to = across ? c * turned.width + r : r * turned.width + c;
      turned.pixels[to] = print.pixels[fromRow * print.width + fromColumn];
    }
  }
  return turned;
}

struct Coded {
  Bytes file;
  std::uint32_t adjusted = 0;
};

enum class Encoder { Streamed, Plain, StreamedThreads, Optimizing, SizedPlain, SizedOptimizing };

Coded Encode(const GrayPicture& picture, int rate, Encoder encoder) {
  TestPlatform platform;
  CodecState state;
  Coded coded;
  VectorSink sink(coded.file);
  CodecRun run;
  const double quality = QualityForRate(static_cast<std::int16_t>(rate));
  const GrayImageView view = View(picture);
  CodecError error = CodecError::None;
  switch (encoder) {
    case Encoder::Streamed:
    case Encoder::Plain:
    case Encoder::StreamedThreads: {
      const CodecOptions options{encoder == Encoder::Plain ? CodecEngine::Plain : CodecEngine::Streamed,
                                 encoder == Encoder::StreamedThreads ? 4u : 1u};
      error = CompressImage(platform, state, view, quality, sink, &run, options);
      break;
    }
    case Encoder::Optimizing:
      error = CompressOptimized(platform, state, view, quality, sink, &run);
      break;
    case Encoder::SizedPlain:
    case Encoder::SizedOptimizing:
      error = CompressToSize(platform, state, view, 12000,
                             encoder == Encoder::SizedPlain ? SizeEncoder::Plain : SizeEncoder::Optimizing,
                             sink, &run)
                  .error;
      break;
  }
  EXPECT_EQ(error, CodecError::None);
  EXPECT_EQ(platform.liveBlocks(), 0u);
  coded.adjusted = run.edgePixelsAdjusted;
  return coded;
}

GrayDifference Decoded(const Coded& coded, const GrayPicture& original) {
  TestPlatform platform;
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, coded.file, image), CodecError::None);
  const GrayImageView decoded{image.pixels.data(), image.width, image.width, image.height};
  return CompareGrayImages(decoded, View(original)).value_or(GrayDifference{});
}

std::size_t PixelsOffBy(const Coded& coded, const GrayPicture& original, int more) {
  TestPlatform platform;
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, coded.file, image), CodecError::None);
  std::size_t off = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    off += std::abs(int(image.pixels[i]) - int(original.pixels[i])) > more;
  return off;
}

// Turned upside down, the 300 x 300 capacitive print starts its first stored
// row with a black pixel (1) among grays of about 125, and the deepest
// lowpass wraps at that corner; no other way of turning any shared print
// wraps. What does not wrap is coded
// untouched (its bytes are those of the golden list, fingerprint_test).
TEST(EdgeMend, OnlyOneSharedPrintWrapsInAnyOfTheEightWaysItCanBeTurned) {
  const char* const prints[] = {"fvc2002_db1_101_1.bmp", "fvc2002_db2_101_1.bmp",
                                "fvc2002_db3_101_2.bmp", "fvc2004_db1_101_2.bmp",
                                "fvc2004_db3_101_1.bmp", "neurotech_uareu_012_3_1.bmp"};
  for (const char* name : prints) {
    const GrayPicture print = testing::LoadPrint(name);
    ASSERT_FALSE(print.pixels.empty()) << name;
    for (int way = 0; way < 8; ++way) {
      SCOPED_TRACE(::testing::Message() << name << " turned " << way);
      const GrayPicture turned = Turned(print, way);
      const Coded streamed = Encode(turned, 15, Encoder::Streamed);
      const bool upsideDownDb3 = std::string(name) == "fvc2002_db3_101_2.bmp" && (way & 3) == 1;
      EXPECT_EQ(streamed.adjusted != 0, upsideDownDb3);
      const Coded plain = Encode(turned, 15, Encoder::Plain);
      EXPECT_EQ(plain.file, streamed.file);
      EXPECT_EQ(plain.adjusted, streamed.adjusted);
    }
  }
}

double PsnrOf(const Coded& coded, const GrayPicture& original) {
  return Decoded(coded, original).psnrDb();
}

// Unmended, 331 pixels decode more than 64 levels off at factor 15, and the
// print loses 3 dB against itself the right way up. Mended, it decodes as
// well as the right way up at every factor, with every encoder.
TEST(EdgeMend, AnUpsideDownPrintDecodesAsWellAsTheRightWayUpWithEveryEncoder) {
  const GrayPicture upright = testing::LoadPrint("fvc2002_db3_101_2.bmp");
  const GrayPicture flipped = testing::UpsideDown(upright);
  for (const int rate : {1, 15, 100}) {
    SCOPED_TRACE(::testing::Message() << "factor " << rate);
    const double uprightPsnr = PsnrOf(Encode(upright, rate, Encoder::Streamed), upright);
    const Coded streamed = Encode(flipped, rate, Encoder::Streamed);
    EXPECT_GT(streamed.adjusted, 0u);
    EXPECT_GT(PsnrOf(streamed, flipped), uprightPsnr - 0.25);
    if (rate <= 15) {
      EXPECT_EQ(PixelsOffBy(streamed, flipped, 64), 0u);
    }
    for (const Encoder other : {Encoder::Plain, Encoder::StreamedThreads}) {
      const Coded coded = Encode(flipped, rate, other);
      EXPECT_EQ(coded.file, streamed.file);
      EXPECT_EQ(coded.adjusted, streamed.adjusted);
    }
  }
  // The optimiser and the size searches code the same mended image.
  const Coded reference = Encode(flipped, 15, Encoder::Streamed);
  for (const Encoder other : {Encoder::Optimizing, Encoder::SizedPlain, Encoder::SizedOptimizing}) {
    const Coded coded = Encode(flipped, 15, other);
    EXPECT_EQ(coded.adjusted, reference.adjusted);
    EXPECT_EQ(PixelsOffBy(coded, flipped, 64), 0u);
  }
}

// The mosaic's first stored row wraps under columns 1290 to 1460: unmended,
// a patch there decodes at the opposite end of the scale.
TEST(EdgeMend, TheBenchmarkMosaicDecodesWithoutAPatch) {
  const std::optional<bench::Image> mosaic = bench::FingerprintMosaic(bench::DefaultFingerprintFolder());
  ASSERT_TRUE(mosaic);
  const GrayPicture picture{mosaic->width, mosaic->height, mosaic->pixels};
  const Coded coded = Encode(picture, 15, Encoder::Streamed);
  EXPECT_GT(coded.adjusted, 0u);
  EXPECT_EQ(PixelsOffBy(coded, picture, 128), 0u);
}

// Whether the plain analysis of these coefficients wraps.
bool WrapsWith(std::vector<std::int16_t> area, std::uint16_t width, std::uint16_t height) {
  TestPlatform platform;
  std::vector<std::int16_t> working(area.size());
  BlockTable Blocks{};
  bool leftRange = false;
  EXPECT_EQ(WaveletTransToBlks(platform, area.data(), Blocks, working.data(), width, height,
                               &leftRange),
            kTransformDone);
  return leftRange;
}

bool StillWraps(const GrayPicture& picture) {
  std::vector<std::int16_t> area(picture.pixels.begin(), picture.pixels.end());
  for (auto& c : area) c = static_cast<std::int16_t>(c - 128);
  return WrapsWith(area, picture.width, picture.height);
}

bool StillWraps(const MendedImage& image) {
  const InputRows& original = image.original();
  std::vector<std::int16_t> area(std::size_t{original.width} * original.height);
  image.levelShiftInto(area.data());
  return WrapsWith(area, original.width, original.height);
}

// Pixels that drive one deep output as hard as 8 bits can: its neighbours
// wrap too, and pull against each other as they are mended.
TEST(EdgeMend, ImagesThatDriveADeepOutputAsHardAsTheyCanAreMendedUntilNothingWraps) {
  struct Case {
    std::uint16_t width, height;
    FilterPath path;
    std::uint32_t column, row;
  };
  const Case cases[] = {{130, 130, {5, 0}, 0, 0},    {300, 290, {5, 0}, 5, 10},
                        {417, 389, {5, 0x10}, 3, 0}, {512, 480, {4, 0}, 0, 0},
                        {640, 483, {5, 0}, 0, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const GrayPicture picture = testing::DrivingPicture(c.width, c.height, c.path, c.column, c.row);
    ASSERT_TRUE(StillWraps(picture));
    TestPlatform platform;
    MendedImage mended(platform, View(picture));
    ASSERT_EQ(MendEdges(platform, mended), CodecError::None);
    EXPECT_GT(mended.adjustedPixels(), 0u);
    EXPECT_FALSE(StillWraps(mended));
    EXPECT_EQ(platform.liveBlocks(), 1u);  // the copied rows, held by `mended`
  }
}

// Every allocation the mend adds can fail: the encoder then fails too,
// rather than code the image with its wrap, and leaks nothing.
TEST(EdgeMend, AFailedAllocationFailsTheEncoderCleanly) {
  const GrayPicture flipped = testing::UpsideDown(testing::LoadPrint("fvc2002_db3_101_2.bmp"));
  for (const CodecEngine engine : {CodecEngine::Streamed, CodecEngine::Plain}) {
    TestPlatform counting;
    Bytes file;
    ASSERT_EQ(CompressToBytes(counting, View(flipped), 0.4, file, {engine, 1}), CodecError::None);
    for (std::uint64_t k = 1; k <= counting.allocations; ++k) {
      TestPlatform platform;
      platform.failAllocationAt = k;
      Bytes failed;
      EXPECT_NE(CompressToBytes(platform, View(flipped), 0.4, failed, {engine, 1}), CodecError::None)
          << "allocation " << k;
      EXPECT_EQ(platform.liveBlocks(), 0u) << "allocation " << k;
    }
  }
}

}  // namespace
}  // namespace corvane
