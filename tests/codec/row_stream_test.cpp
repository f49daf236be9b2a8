// Images that are never in memory whole: rows read from a source as the
// analysis reaches them, decoded rows handed to a sink as the synthesis
// finishes them. The bytes and pixels must be those of the image in memory.
#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/support/test_card.h"
#include "tests/support/test_platform.h"
#include "tests/support/wrapping_images.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::GrayPicture;
using testing::TestPlatform;
using testing::ViewOf;

// Both InMemory and FromSource compress at this quality. Their bytes can be compared only because
// it is the same for both.
constexpr double kQuality = 0.4;

// Rows from memory, counting what is asked; the call numbered `failAt`
// (from 1) and every one after it fail.
class MemorySource final : public GrayRowSource {
 public:
  // A failAt of 0 means that no call fails. The picture is held by reference, so it must outlive
  // the source.
  MemorySource(const GrayPicture& picture, std::size_t failAt = 0)
      : GrayRowSource(picture.width, picture.height), picture_(picture), failAt_(failAt),
        reads_(picture.height, 0) {}

  bool readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                std::size_t stride) override {
    // One of the option sets asks for three threads, so the call counter and the row counts are
    // changed under a lock.
    const std::lock_guard lock(mutex_);
    // The counter steps before anything is tested, so refused calls count too, and so do calls
    // when failAt_ is 0. With failAt_ 3, calls 1 and 2 succeed and 3, 4 and later ones fail
    // without touching the buffer.
    if (++calls_ >= failAt_ && failAt_ != 0) return false;
    // Widening first to size_t keeps the sum from wrapping in 32 bits, which would let a bad range
    // pass.
    EXPECT_LE(std::size_t{first} + count, picture_.height);
    EXPECT_GE(stride, picture_.width);
    for (std::uint32_t k = 0; k < count; ++k) {
      // Picture rows lie packed, so row 2 of a picture 130 wide starts at pixel 260. The
      // destination rows lie stride bytes apart, which may be more than the width.
      const auto row = picture_.pixels.begin() + std::ptrdiff_t(std::size_t{first + k} * picture_.width);
      std::copy(row, row + picture_.width, into + k * stride);
      ++reads_[first + k];
    }
    return true;
  }

  // Hands out the counts without taking the lock, so call it after the compression has returned.
  const std::vector<unsigned>& reads() const { return reads_; }
  std::size_t calls() const { return calls_; }

 private:
  const GrayPicture& picture_;
  std::size_t failAt_;
  std::size_t calls_ = 0;
  std::vector<unsigned> reads_;
  std::mutex mutex_;
};

// Rows into memory, each expected once; the call numbered `failAt` fails.
class MemorySink final : public GrayRowSink {
 public:
  // The height is kept only as the length of writes_. Pixels start at 0, so a row that never
  // arrives stays black.
  MemorySink(std::uint16_t width, std::uint16_t height, std::size_t failAt = 0)
      : width_(width), failAt_(failAt), pixels_(std::size_t{width} * height, 0),
        writes_(height, 0) {}

  bool writeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                 std::size_t stride) override {
    const std::lock_guard lock(mutex_);
    // Fails as the source does: from call failAt_ on, each call is refused and leaves pixels and
    // row counts as they were.
    if (++calls_ >= failAt_ && failAt_ != 0) return false;
    EXPECT_LE(std::size_t{first} + count, writes_.size());
    for (std::uint32_t k = 0; k < count; ++k) {
      std::copy(rows + k * stride, rows + k * stride + width_,
                pixels_.begin() + std::ptrdiff_t(std::size_t{first + k} * width_));
      ++writes_[first + k];
    }
    return true;
  }

  const Bytes& pixels() const { return pixels_; }
  const std::vector<unsigned>& writes() const { return writes_; }
  std::size_t calls() const { return calls_; }

 private:
  std::uint16_t width_;
  std::size_t failAt_;
  std::size_t calls_ = 0;
  Bytes pixels_;
  std::vector<unsigned> writes_;
  std::mutex mutex_;
};

// The third argument follows from both sides, so each size gets its own value: 520 for 130 by 130,
// 1684 for 517 by 389.
GrayPicture Card(std::uint16_t width, std::uint16_t height) {
  return {width, height, testing::TestCard(width, height, width + 3u * height)};
}

struct Picture {
  std::string name;
  GrayPicture picture;
  bool wraps = false;  // made to: the mend reads the rows once more
};

// Plain cards of odd and even sizes, and two images whose analysis wraps, so
// that the mended image is read from the source once more.
std::vector<Picture> Pictures() {
  return {{"smallest", Card(130, 130)},
          {"odd sides", Card(517, 389)},
          {"more rows than a chunk holds", Card(260, 1031)},
          {"driving a deep output", testing::DrivingPicture(300, 290, {5, 0}, 5, 10), true},
          {"print upside down", testing::UpsideDown(testing::LoadPrint("fvc2002_db3_101_2.bmp")),
           true}};
}

// The reference for both row tests: the whole picture in memory, coded by the plain engine on one
// thread.
Bytes InMemory(const GrayPicture& picture) {
  TestPlatform platform;
  Bytes file;
  EXPECT_EQ(CompressToBytes(platform, ViewOf(picture.pixels, picture.width, picture.height),
                            kQuality, file, {CodecEngine::Plain, 1}),
            CodecError::None);
  return file;
}

// The platform comes from the caller while the state is local. The state is therefore destroyed
// before the caller asks the platform for its live blocks.
CodecError FromSource(MemorySource& source, const CodecOptions& options, Bytes& file,
                      TestPlatform& platform, CodecRun* run = nullptr) {
  VectorSink out(file);
  CodecState state;
  return CompressImage(platform, state, source, kQuality, out, run, options);
}

// The last entry is the setting InMemory uses, so a difference there comes from passing rows
// rather than from the engine. The second runs the streamed engine on three threads.
const CodecOptions kEngines[] = {{CodecEngine::Streamed, 1},
                                 {CodecEngine::Streamed, 3},
                                 {CodecEngine::Plain, 1}};

std::string Describe(const CodecOptions& options) {
  return std::string(options.engine == CodecEngine::Plain ? "plain" : "streamed") + ", " +
         std::to_string(options.threads) + " threads";
}

TEST(RowSource, CodesTheBytesOfTheImageInMemoryReadingEveryRow) {
  for (const Picture& p : Pictures()) {
    const Bytes expected = InMemory(p.picture);
    for (const CodecOptions& options : kEngines) {
      SCOPED_TRACE(p.name + ", " + Describe(options));
      MemorySource source(p.picture);
      TestPlatform platform;
      Bytes file;
      CodecRun run;
      // A failed run leaves nothing worth comparing, so the test stops here instead of reporting
      // differing bytes as well.
      ASSERT_EQ(FromSource(source, options, file, platform, &run), CodecError::None);
      EXPECT_EQ(file, expected);
      // Without adjusted pixels the wrapping pictures would no longer exercise the second reading,
      // and the test would pass without covering it.
      if (p.wraps) {
        EXPECT_GT(run.edgePixelsAdjusted, 0u);
      }
      EXPECT_EQ(platform.liveBlocks(), 0u);
      // At least once rather than exactly once, because a mended image is read again.
      for (std::size_t r = 0; r < p.picture.height; ++r)
        ASSERT_GE(source.reads()[r], 1u) << "row " << r;
    }
  }
}

// Reads failing from the first call, from one in the middle and from the
// last: every one stops the compression with the reason, leaking nothing.
TEST(RowSource, AFailedReadStopsTheCompressionWithItsReason) {
  for (const Picture& p : Pictures()) {
    for (const CodecOptions& options : kEngines) {
      MemorySource counting(p.picture);
      TestPlatform uncounted;
      Bytes ignored;
      // A run without failures finds out how many reads this picture and engine need. The failing
      // runs below rely on the same number of calls being made again.
      ASSERT_EQ(FromSource(counting, options, ignored, uncounted), CodecError::None);
      // With 10 reads the failures start at 1, 6 and 10. With a single read all three positions
      // are 1, so the middle one never lies beyond the last.
      for (const std::size_t failAt : {std::size_t{1}, counting.calls() / 2 + 1, counting.calls()}) {
        SCOPED_TRACE(p.name + ", " + Describe(options) + ", read " + std::to_string(failAt) +
                     " of " + std::to_string(counting.calls()));
        MemorySource source(p.picture, failAt);
        TestPlatform platform;
        Bytes file;
        EXPECT_EQ(FromSource(source, options, file, platform), CodecError::InputFailed);
        EXPECT_EQ(platform.liveBlocks(), 0u);
      }
    }
  }
}

// Decodes in memory with the plain engine on one thread, giving the pixels the sink must receive.
Bytes Decoded(const Bytes& file) {
  TestPlatform platform;
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, file, image, {CodecEngine::Plain, 1}), CodecError::None);
  return image.pixels;
}

CodecError ToSink(const Bytes& file, const GrayPicture& picture, const CodecOptions& options,
                  MemorySink& sink, TestPlatform& platform) {
  CodecState state;
  // The first kSofHeadBytes of the file are skipped, so width and height have to be passed
  // separately. The file must be at least that long, or subspan is undefined.
  return DecompressContents(platform, state, std::span(file).subspan(kSofHeadBytes),
                            picture.width, picture.height, sink, nullptr, options);
}

TEST(RowSink, TakesThePixelsOfTheImageInMemoryEachRowOnce) {
  for (const Picture& p : Pictures()) {
    const Bytes file = InMemory(p.picture);
    const Bytes expected = Decoded(file);
    for (const CodecOptions& options : kEngines) {
      SCOPED_TRACE(p.name + ", " + Describe(options));
      MemorySink sink(p.picture.width, p.picture.height);
      TestPlatform platform;
      ASSERT_EQ(ToSink(file, p.picture, options, sink, platform), CodecError::None);
      EXPECT_EQ(sink.pixels(), expected);
      // Comparing pixels would not notice a row delivered twice with the same content. The counts
      // do, and they also catch a black row that was never delivered.
      EXPECT_EQ(sink.writes(), std::vector<unsigned>(p.picture.height, 1u));
      EXPECT_EQ(platform.liveBlocks(), 0u);
    }
  }
}

// A refused write must be reported as RowsNotStored, not as a fault of the file. As with the
// reads, a counting run first finds the number of the last call.
TEST(RowSink, ASinkThatTakesNoMoreStopsTheDecompressionWithItsReason) {
  const GrayPicture picture = Card(260, 1031);
  const Bytes file = InMemory(picture);
  for (const CodecOptions& options : kEngines) {
    MemorySink counting(picture.width, picture.height);
    TestPlatform uncounted;
    ASSERT_EQ(ToSink(file, picture, options, counting, uncounted), CodecError::None);
    // Failing at the last write matters because nearly all the work is done by then, and the
    // refusal must still reach the caller.
    for (const std::size_t failAt : {std::size_t{1}, counting.calls()}) {
      SCOPED_TRACE(Describe(options) + ", write " + std::to_string(failAt));
      MemorySink sink(picture.width, picture.height, failAt);
      TestPlatform platform;
      EXPECT_EQ(ToSink(file, picture, options, sink, platform), CodecError::RowsNotStored);
      EXPECT_EQ(platform.liveBlocks(), 0u);
    }
  }
}

}  // namespace
}  // namespace corvane
