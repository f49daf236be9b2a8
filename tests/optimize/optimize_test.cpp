// The optimising encoder and size targets, on real fingerprints: plain
// files that the unchanged decoder reads, smaller or equal in size and
// better in fidelity than the plain encoder's, and requested sizes reached
// from below.
#include <gtest/gtest.h>

#include "codec/factor.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"
#include "platform/posix_platform.h"
#include "tests/optimize/images.h"
#include "tests/support/test_platform.h"

namespace corvane::testing {
namespace {

const int kRates[] = {1, 15, 50, 100};

const std::vector<Picture>& Prints() {
  static const std::vector<Picture> prints = LoadFingerprints(CORVANE_FINGERPRINTS);
  return prints;
}

double Quality(int rate) { return QualityForRate(static_cast<std::int16_t>(rate)); }

struct Decoded {
  std::size_t bytes = 0;
  double psnr = 0.0;
};

Decoded DecodeAndMeasure(const GrayImage& original, const Bytes& file) {
  PosixPlatform platform({false, false});
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, file, image), CodecError::None);
  EXPECT_EQ(image.width, original.width);
  EXPECT_EQ(image.height, original.height);
  if (image.pixels.size() != original.pixels.size()) return {file.size(), 0.0};
  return {file.size(), Psnr(original.pixels, image.pixels)};
}

TEST(Optimize, EveryPrintDecodesSmallerOrEqualAndCloserThanThePlainFile) {
  ASSERT_EQ(Prints().size(), 6u);
  PosixPlatform platform({false, false});
  for (const Picture& print : Prints()) {
    for (const int rate : kRates) {
      SCOPED_TRACE(print.name + " rate " + std::to_string(rate));
      Bytes plainFile, optimizedFile;
      ASSERT_EQ(CompressToBytes(platform, ViewOf(print.image), Quality(rate), plainFile),
                CodecError::None);
      VectorSink sink(optimizedFile);
      CodecState state;
      CodecRun run;
      ASSERT_EQ(CompressOptimized(platform, state, ViewOf(print.image), Quality(rate), sink, &run),
                CodecError::None);
      EXPECT_EQ(run.codedBytes + kFileOverheadBytes, optimizedFile.size());
      const Decoded plain = DecodeAndMeasure(print.image, plainFile);
      const Decoded optimized = DecodeAndMeasure(print.image, optimizedFile);
      EXPECT_LE(optimized.bytes, plain.bytes);
      EXPECT_GE(double(optimized.bytes), double(plain.bytes) * 0.97);
      EXPECT_GT(optimized.psnr, plain.psnr + 0.5);
    }
  }
}

TEST(Optimize, RefusesWhatThePlainEncoderRefuses) {
  PosixPlatform platform({false, false});
  const GrayImage small{128, 200, Bytes(128 * 200, 7)};
  Bytes file;
  VectorSink sink(file);
  CodecState state;
  EXPECT_EQ(CompressOptimized(platform, state, ViewOf(small), 0.4, sink), CodecError::ImageTooSmall);
  const Picture& print = Prints().front();
  EXPECT_EQ(CompressOptimized(platform, state, ViewOf(print.image), 2.0, sink), CodecError::BadQuality);
  EXPECT_TRUE(file.empty());
}

TEST(Optimize, MissingMemoryIsReportedAndNothingLeaks) {
  const Picture& print = Prints().front();
  for (std::uint64_t failAt = 1; failAt <= 8; ++failAt) {
    SCOPED_TRACE(failAt);
    TestPlatform platform;
    platform.failAllocationAt = failAt;
    Bytes file;
    VectorSink sink(file);
    CodecState state;
    const CodecError error =
        CompressOptimized(platform, state, ViewOf(print.image), 0.4, sink);
    if (failAt <= platform.allocations) {
      EXPECT_NE(error, CodecError::None);
    }
    EXPECT_EQ(platform.liveBlocks(), 0u);
  }
}

struct SizeCase {
  SizeEncoder encoder;
  double fraction;  // of the raw image size
};

TEST(SizeTarget, LandsAtOrUnderTheRequestAndWithinTwoPercent) {
  const SizeCase cases[] = {{SizeEncoder::Plain, 0.04}, {SizeEncoder::Plain, 0.1},
                            {SizeEncoder::Optimizing, 0.04}, {SizeEncoder::Optimizing, 0.1}};
  PosixPlatform platform({false, false});
  for (const Picture& print : Prints()) {
    for (const SizeCase& c : cases) {
      const auto request = static_cast<std::uint64_t>(double(print.image.pixels.size()) * c.fraction);
      SCOPED_TRACE(print.name + " request " + std::to_string(request));
      Bytes file;
      VectorSink sink(file);
      CodecState state;
      const SizedFile sized =
          CompressToSize(platform, state, ViewOf(print.image), request, c.encoder, sink);
      ASSERT_EQ(sized.error, CodecError::None);
      EXPECT_EQ(sized.verdict, SizeVerdict::Reached);
      EXPECT_EQ(sized.bytes, file.size());
      EXPECT_LE(file.size(), request);
      EXPECT_GE(double(file.size()), double(request) * (1.0 - kSizeTolerance));
      DecodeAndMeasure(print.image, file);
    }
  }
}

TEST(SizeTarget, PlainFileIsTheOneItsQualityGives) {
  PosixPlatform platform({false, false});
  const Picture& print = Prints()[1];
  Bytes file;
  VectorSink sink(file);
  CodecState state;
  const SizedFile sized = CompressToSize(platform, state, ViewOf(print.image), 15000,
                                         SizeEncoder::Plain, sink);
  ASSERT_EQ(sized.verdict, SizeVerdict::Reached);
  Bytes direct;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(print.image), sized.quality, direct), CodecError::None);
  EXPECT_EQ(file, direct);
}

TEST(SizeTarget, UnreachableRequestsAreNamedAndWriteNothing) {
  PosixPlatform platform({false, false});
  const Picture& print = Prints().front();
  for (const SizeEncoder encoder : {SizeEncoder::Plain, SizeEncoder::Optimizing}) {
    Bytes file;
    VectorSink sink(file);
    CodecState state;
    const SizedFile overhead =
        CompressToSize(platform, state, ViewOf(print.image), 1809, encoder, sink);
    EXPECT_EQ(overhead.verdict, SizeVerdict::BelowOverhead);
    EXPECT_NE(SizeVerdictText(overhead, 1809).find("1810 bytes"), std::string::npos);
    const SizedFile smallest =
        CompressToSize(platform, state, ViewOf(print.image), 1810, encoder, sink);
    EXPECT_EQ(smallest.verdict, SizeVerdict::BelowSmallest);
    EXPECT_GT(smallest.smallest, 1810u);
    EXPECT_NE(SizeVerdictText(smallest, 1810).find(std::to_string(smallest.smallest)),
              std::string::npos);
    EXPECT_TRUE(file.empty());
  }
}

TEST(SizeTarget, TheSmallestFileIsReachedExactlyByTheOptimizer) {
  PosixPlatform platform({false, false});
  const Picture& print = Prints().front();
  CodecState probe;
  Bytes ignored;
  VectorSink ignore(ignored);
  const SizedFile refused =
      CompressToSize(platform, probe, ViewOf(print.image), 1810, SizeEncoder::Optimizing, ignore);
  Bytes file;
  VectorSink sink(file);
  CodecState state;
  const SizedFile sized = CompressToSize(platform, state, ViewOf(print.image), refused.smallest,
                                         SizeEncoder::Optimizing, sink);
  ASSERT_EQ(sized.error, CodecError::None);
  EXPECT_EQ(file.size(), refused.smallest);
  DecodeAndMeasure(print.image, file);
}

TEST(SizeTarget, ARequestBeyondTheFinestFileGivesTheFinestAndSaysSo) {
  PosixPlatform platform({false, false});
  const Picture& print = Prints().front();
  Bytes file;
  VectorSink sink(file);
  CodecState state;
  const std::uint64_t request = 10 * print.image.pixels.size();
  const SizedFile sized =
      CompressToSize(platform, state, ViewOf(print.image), request, SizeEncoder::Plain, sink);
  EXPECT_EQ(sized.verdict, SizeVerdict::Short);
  EXPECT_EQ(sized.quality, kMaxQuality);
  EXPECT_EQ(sized.bytes, file.size());
  EXPECT_FALSE(SizeVerdictText(sized, request).empty());
}

TEST(SizeTarget, BitsPerPixelConvertBothWays) {
  EXPECT_EQ(BytesForBitsPerPixel(1.0, 400, 300), 15000u);
  EXPECT_EQ(BytesForBitsPerPixel(0.3, 388, 374), 5441u);  // 5441.7 rounded down
  EXPECT_EQ(BytesForBitsPerPixel(-1.0, 400, 300), 0u);
  EXPECT_DOUBLE_EQ(BitsPerPixel(15000, 400, 300), 1.0);
}

}  // namespace
}  // namespace corvane::testing
