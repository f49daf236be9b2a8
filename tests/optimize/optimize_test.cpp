// The optimising encoder and size targets, on real fingerprints: plain
// files that the unchanged decoder reads, smaller or equal in size and
// better in fidelity than the plain encoder's, and requested sizes reached
// from below.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "codec/factor.h"
#include "optimize/optimize.h"
#include "optimize/rate_target.h"
#include "platform/posix_platform.h"
#include "tests/optimize/images.h"
#include "tests/support/test_platform.h"

namespace corvane::testing {
namespace {

const int kRates[] = {1, 15, 50, 100};

// Loads the prints on the first call and hands the tests the same list from then on. It is in name
// order, so front() and [1] name the same print in each run; [1] needs at least two prints in the
// folder.
const std::vector<Picture>& Prints() {
  static const std::vector<Picture> prints = LoadFingerprints(CORVANE_FINGERPRINTS);
  return prints;
}

double Quality(int rate) { return QualityForRate(static_cast<std::int16_t>(rate)); }

struct Decoded {
  std::size_t bytes = 0;
  double psnr = 0.0;
};

// Decoding here is itself a test: the checks fail the calling test, so some callers ignore the
// result. A pixel count that differs gives a PSNR of 0, which keeps Psnr from comparing unequal
// lengths and fails later comparisons as well.
Decoded DecodeAndMeasure(const GrayImage& original, const Bytes& file) {
  PosixPlatform platform({false, false});
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, file, image), CodecError::None);
  EXPECT_EQ(image.width, original.width);
  EXPECT_EQ(image.height, original.height);
  if (image.pixels.size() != original.pixels.size()) return {file.size(), 0.0};
  return {file.size(), Psnr(original.pixels, image.pixels)};
}

// `cell` repeated `across` times side by side and `down` times above.
GrayImage Tiled(const GrayImage& cell, int across, int down) {
  // The products must fit in 16 bits; two 960 x 640 mosaics each way give 1920 x 1280.
  GrayImage large{static_cast<std::uint16_t>(across * cell.width),
                  static_cast<std::uint16_t>(down * cell.height), {}};
  for (std::uint16_t y = 0; y < large.height; ++y)
    for (std::uint16_t x = 0; x < large.width; ++x)
      large.pixels.push_back(cell.pixels[static_cast<std::size_t>(y % cell.height) * cell.width + x % cell.width]);
  return large;
}

TEST(Optimize, EveryPrintDecodesSmallerOrEqualAndCloserThanThePlainFile) {
  // An ASSERT, because an empty folder would let the loop pass without testing anything.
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
      // codedBytes leaves out the fixed overhead, so it is added back before comparing with the
      // real file.
      EXPECT_EQ(run.codedBytes + kFileOverheadBytes, optimizedFile.size());
      const Decoded plain = DecodeAndMeasure(print.image, plainFile);
      const Decoded optimized = DecodeAndMeasure(print.image, optimizedFile);
      EXPECT_LE(optimized.bytes, plain.bytes);
      // With the check above, a plain file of 10000 bytes allows 9700 to 10000, so the gain in
      // PSNR is measured at nearly equal size.
      EXPECT_GE(double(optimized.bytes), double(plain.bytes) * 0.97);
      EXPECT_GT(optimized.psnr, plain.psnr + 0.5);
    }
  }
}

// A large image: its estimates come from a sample, calibrated by the trellis
// on it, and its groups hold more symbols than 16-bit tree weights add up
// to, so the counts it stores are halved. The unchanged decoder reads it.
TEST(Optimize, ALargeImageDecodesSmallerOrEqualAndCloserThanThePlainFile) {
  const GrayImage large = Tiled(Mosaic(Prints()).image, 2, 2);
  PosixPlatform platform({false, false});
  Bytes plainFile, optimizedFile;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(large), Quality(15), plainFile), CodecError::None);
  VectorSink sink(optimizedFile);
  CodecState state;
  CodecRun run;
  ASSERT_EQ(CompressOptimized(platform, state, ViewOf(large), Quality(15), sink, &run), CodecError::None);
  EXPECT_EQ(run.codedBytes + kFileOverheadBytes, optimizedFile.size());
  const Decoded plain = DecodeAndMeasure(large, plainFile);
  const Decoded optimized = DecodeAndMeasure(large, optimizedFile);
  EXPECT_LE(optimized.bytes, plain.bytes);
  EXPECT_GE(double(optimized.bytes), double(plain.bytes) * 0.97);
  EXPECT_GT(optimized.psnr, plain.psnr + 1.0);
}

TEST(Optimize, RefusesWhatThePlainEncoderRefuses) {
  PosixPlatform platform({false, false});
  const GrayImage small{128, 200, Bytes(128 * 200, 7)};
  Bytes file;
  // Both refused calls share this sink, so one look at the end shows that neither wrote a byte.
  VectorSink sink(file);
  CodecState state;
  EXPECT_EQ(CompressOptimized(platform, state, ViewOf(small), 0.4, sink), CodecError::ImageTooSmall);
  const Picture& print = Prints().front();
  EXPECT_EQ(CompressOptimized(platform, state, ViewOf(print.image), 2.0, sink), CodecError::BadQuality);
  EXPECT_TRUE(file.empty());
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
      // The cast rounds down: 145112 pixels at 0.04 ask for 5804 bytes, not 5804.48, and the limit
      // below is checked against that whole number.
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
      // The result is not needed; the call checks that the file decodes to the right dimensions.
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
  // Encoding once more at the reported quality has to give the same bytes, so the search must
  // report exactly the quality it wrote the file with, not a rounded one.
  ASSERT_EQ(CompressToBytes(platform, ViewOf(print.image), sized.quality, direct), CodecError::None);
  EXPECT_EQ(file, direct);
}

TEST(SizeTarget, UnreachableRequestsAreNamedAndWriteNothing) {
  PosixPlatform platform({false, false});
  const Picture& print = Prints().front();
  // 1809 falls one byte short of the 1810 that the message names; 1810 passes that check but is
  // still under the smallest file this print can have, so the verdict changes and smallest reports
  // the size that would do. One sink serves both requests and has to stay empty.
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
  // The first request is expected to be refused and serves only to learn the smallest size for
  // this print. Asking for exactly that size then has to hit it to the byte, without any
  // tolerance. Each call has its own state and sink.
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
  // Ten bytes for each pixel is beyond what the finest file needs, so the search runs into
  // kMaxQuality and reports Short, while the file is still written.
  const std::uint64_t request = 10 * print.image.pixels.size();
  const SizedFile sized =
      CompressToSize(platform, state, ViewOf(print.image), request, SizeEncoder::Plain, sink);
  EXPECT_EQ(sized.verdict, SizeVerdict::Short);
  EXPECT_EQ(sized.quality, kMaxQuality);
  EXPECT_EQ(sized.bytes, file.size());
  EXPECT_FALSE(SizeVerdictText(sized, request).empty());
}

// Where the plain encoder's sizes jump (a group's counts adding up past the
// tree's 16-bit weights), the file kept can lie well under a request that
// finer files exceed: it is then the closest found, never called the finest.
TEST(SizeTarget, ARequestWhereSizesJumpIsNotCalledBeyondTheFinest) {
  const GrayImage large = Tiled(Mosaic(Prints()).image, 2, 2);
  PosixPlatform platform({false, false});
  Bytes finest;
  // The finest file's size is the top of the range of requests, so none of them goes beyond it and
  // Short would be wrong for each one.
  ASSERT_EQ(CompressToBytes(platform, ViewOf(large), kMaxQuality, finest), CodecError::None);
  int nearest = 0;
  // Steps of 2 from 30 to 100 make 36 requests, close enough together for some to fall in a jump.
  // The last equals the finest size exactly.
  for (int percent = 30; percent <= 100; percent += 2) {
    const std::uint64_t request = finest.size() * static_cast<std::uint64_t>(percent) / 100;
    SCOPED_TRACE("request " + std::to_string(request));
    Bytes file;
    VectorSink sink(file);
    CodecState state;
    const SizedFile sized = CompressToSize(platform, state, ViewOf(large), request, SizeEncoder::Plain, sink);
    ASSERT_EQ(sized.error, CodecError::None);
    EXPECT_LE(file.size(), request);
    EXPECT_NE(sized.verdict, SizeVerdict::Short);
    if (sized.verdict == SizeVerdict::Nearest) {
      ++nearest;
      EXPECT_LT(file.size(), finest.size());
      EXPECT_EQ(SizeVerdictText(sized, request).find("finest"), std::string::npos);
    }
  }
  // Without one Nearest verdict the checks inside the branch never ran, and the test would pass
  // without showing its case.
  EXPECT_GT(nearest, 0) << "the image no longer has a jump to show";
}

TEST(SizeTarget, BitsPerPixelConvertBothWays) {
  // 400 x 300 pixels at one bit each are 120000 bits, or 15000 bytes.
  EXPECT_EQ(BytesForBitsPerPixel(1.0, 400, 300), 15000u);
  EXPECT_EQ(BytesForBitsPerPixel(0.3, 388, 374), 5441u);  // 5441.7 rounded down
  // The result is unsigned, so a negative rate has to give 0 instead of wrapping to a huge size.
  EXPECT_EQ(BytesForBitsPerPixel(-1.0, 400, 300), 0u);
  EXPECT_DOUBLE_EQ(BitsPerPixel(15000, 400, 300), 1.0);
}

// A platform that is not thread-safe and says so: it notes every thread that
// takes or gives back memory, and whether two ever did so at once. Each call
// lingers a little so that calls made together would overlap.
class SingleThreadedPlatform : public TestPlatform {
 public:
  void* allocateZeroed(std::size_t size) override {
    // The Call object lives until the return statement has finished, so the whole of the base call
    // counts as inside. guard_ is not recursive: a base method must not come back through another
    // override on the same thread, or the lock would never be granted.
    const Call call(*this);
    return TestPlatform::allocateZeroed(size);
  }
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override {
    const Call call(*this);
    return TestPlatform::reallocate(block, oldSize, newSize);
  }
  void release(void* block) override {
    const Call call(*this);
    TestPlatform::release(block);
  }

  bool entered_together() const { return together_; }
  // Reads the set without the lock, so it may be called only after the encoder has returned.
  std::size_t threads() const { return threads_.size(); }

 private:
  class Call {
   public:
    explicit Call(SingleThreadedPlatform& platform) : platform_(platform) {
      // The count goes up before the lock is taken, so a thread that has to wait is still seen as
      // overlapping; counted under the lock, there would never be more than one inside.
      if (platform_.inside_.fetch_add(1) != 0) platform_.together_ = true;
      platform_.guard_.lock();  // keeps the test itself sound if they do
      platform_.threads_.insert(std::this_thread::get_id());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ~Call() {
      platform_.guard_.unlock();
      platform_.inside_.fetch_sub(1);
    }

   private:
    SingleThreadedPlatform& platform_;
  };

  std::atomic<int> inside_{0};
  // Set outside the lock, hence atomic, and never cleared, so a single overlap in a run is
  // remembered.
  std::atomic<bool> together_{false};
  std::mutex guard_;
  std::set<std::thread::id> threads_;
};

// Every encoder given threads reaches the platform one call at a time however
// many there are, and writes the same bytes as on one thread. (Their workers
// no longer call the platform at all: each takes its working memory before
// they start.)
TEST(Threads, EveryEncoderUsesThemThroughOnePlatformCallAtATime) {
  const Picture& print = Prints().front();
  const double quality = Quality(15);
  const std::uint64_t budget = print.image.pixels.size() / 10;
  using Encoder = std::function<bool(Platform&, const CodecOptions&, ByteSink&)>;
  // The lambdas bring differing signatures to one shape, so the loop below can run them alike.
  // Each call makes a fresh CodecState, so no run inherits anything from the one before.
  const std::pair<const char*, Encoder> encoders[] = {
      {"streamed", [&](Platform& p, const CodecOptions& o, ByteSink& out) {
         CodecState state;
         return CompressImage(p, state, ViewOf(print.image), quality, out, nullptr, o) ==
                CodecError::None;
       }},
      {"optimizing", [&](Platform& p, const CodecOptions& o, ByteSink& out) {
         CodecState state;
         return CompressOptimized(p, state, ViewOf(print.image), quality, out, nullptr, o) ==
                CodecError::None;
       }},
      {"plain to a size", [&](Platform& p, const CodecOptions& o, ByteSink& out) {
         CodecState state;
         return CompressToSize(p, state, ViewOf(print.image), budget, SizeEncoder::Plain, out,
                               nullptr, o).error == CodecError::None;
       }},
      {"optimizing to a size", [&](Platform& p, const CodecOptions& o, ByteSink& out) {
         CodecState state;
         return CompressToSize(p, state, ViewOf(print.image), budget, SizeEncoder::Optimizing,
                               out, nullptr, o).error == CodecError::None;
       }},
  };
  for (const auto& [name, encode] : encoders) {
    SCOPED_TRACE(name);
    SingleThreadedPlatform alone, shared;
    Bytes one, four;
    VectorSink oneSink(one), fourSink(four);
    ASSERT_TRUE(encode(alone, {CodecEngine::Streamed, 1, kDefaultMaxPixels}, oneSink));
    ASSERT_TRUE(encode(shared, {CodecEngine::Streamed, 4, kDefaultMaxPixels}, fourSink));
    EXPECT_EQ(alone.threads(), 1u);
    EXPECT_FALSE(shared.entered_together());
    // Memory taken for the threads must all have been given back by the time the encoder returns.
    EXPECT_EQ(shared.liveBlocks(), 0u);
    EXPECT_EQ(one, four);
  }
}

}  // namespace
}  // namespace corvane::testing
