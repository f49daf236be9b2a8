// The driver as the program uses it: compressing into a file that replaces
// its target only when complete, decompressing in place, the messages of
// every failure and the two status texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/comp.h"
#include "driver/failure_messages.h"
#include "tests/support/test_card.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestCard;
using testing::TestPlatform;
using testing::ViewOf;

// One call of DispInfo and the two panel texts it must give. Milliseconds print as whole
// hundredths, cut down and not rounded: 1239 gives 123 and 9 gives 0. The ratio is rounded to the
// nearest whole number, halves upwards: 950 / 100 = 9.5 prints as 10 and 2500 / 1000 = 2.5 as 3,
// while 262144 / 7 = 37449.1 stays 37449.
struct DispInfoCase {
  std::uint32_t elapsedMs, imgSize, compSize;
  const char* time;
  const char* sizes;
};

TEST(DispInfo, RoundedRatioAndHundredths) {
  const DispInfoCase cases[] = {
      {1239, 950, 100, "Time=123/100 sec",
       "File Size = 950, Com File Size = 100, Comp. Ratio = 10 : 1"},
      {9, 2500, 1000, "Time=0/100 sec",
       "File Size = 2500, Com File Size = 1000, Comp. Ratio = 3 : 1"},
      {0, 262144, 7, "Time=0/100 sec",
       "File Size = 262144, Com File Size = 7, Comp. Ratio = 37449 : 1"},
      // A flat 65535 x 65535 picture: past 16 bits, and past 32 in the rounding sum.
      {0, 4294836225u, 2000, "Time=0/100 sec",
       "File Size = 4294836225, Com File Size = 2000, Comp. Ratio = 2147418 : 1"},
      {0, 4294836225u, 300000, "Time=0/100 sec",
       "File Size = 4294836225, Com File Size = 300000, Comp. Ratio = 14316 : 1"},
  };
  // In the last case half the divisor brings the rounding sum to 4294836225 + 150000 = 4294986225,
  // past the 32-bit limit of 4294967296. A sum kept in 32 bits would wrap to 18929 and give a
  // ratio of 0 instead of 14316.
  for (const DispInfoCase& c : cases) {
    SCOPED_TRACE(c.sizes);
    TestPlatform platform;
    // The elapsed time is the platform's clock less the start tick passed in: 4000001239 -
    // 4000000000 = 1239 in the first case.
    platform.clockNow = 4000000000u + c.elapsedMs;  // differences survive the wrap
    DispInfo(platform, 4000000000u, c.imgSize, c.compSize);
    EXPECT_EQ(platform.panels[Panel::Time], c.time);
    EXPECT_EQ(platform.panels[Panel::File], c.sizes);
  }
}

// Compresses one 200 x 180 test card to a fixed target. A test that expects failure must put the
// previous bytes at the target before Run, because ExpectFailedCleanly then looks for exactly that
// file and those bytes.
class CompressToFile : public ::testing::Test {
 protected:
  void SetUp() override { platform.addFolder("/out"); }

  // A fresh CodecState for each call keeps one run from leaning on another.
  CodecError Run(const CodecOptions& options = {}) {
    CodecState state;
    return CompressImageToFile(platform, state, ViewOf(pixels, 200, 180), 0.4, target, options);
  }

  // The name list must hold the target alone, which also rules out a leftover temporary file. The
  // message count is asserted first because the lines after it read element 0.
  void ExpectFailedCleanly(const char* message) {
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, message);
    EXPECT_EQ(platform.messages[0].title, "WAV Image Waring");
    EXPECT_TRUE(platform.panels.empty()) << "no status text after a failure";
    EXPECT_EQ(platform.fileNames(), (std::vector<std::string>{target}));
    EXPECT_EQ(platform.fileContents(target), previous) << "the old file stays as it was";
    EXPECT_EQ(platform.liveBlocks(), 0u);
    EXPECT_EQ(platform.openFiles(), 0u);
  }

  TestPlatform platform;
  const Bytes pixels = TestCard(200, 180);
  const std::string target = "/out/B.WAV";
  const Bytes previous = {1, 2, 3};
};

TEST_F(CompressToFile, WritesTheFileAndTheStatusReport) {
  platform.putFile(target, previous);
  // A step of 7 ms is less than one hundredth of a second, so the time line must read 0/100.
  platform.clockStep = 7;
  ASSERT_EQ(Run(), CodecError::None);
  const auto written = platform.fileContents(target);
  ASSERT_TRUE(written);
  std::vector<std::uint8_t> inMemory;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 200, 180), 0.4, inMemory), CodecError::None);
  EXPECT_EQ(*written, inMemory);
  EXPECT_EQ(platform.fileNames(), (std::vector<std::string>{target}));
  EXPECT_EQ(platform.panels[Panel::Time], "Time=0/100 sec");
  const std::string sizes = platform.panels[Panel::File];
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. 36000
  // is 200 x 180, the reported compressed size is 1810 bytes below the file's real length, and the
  // ratio's value is left open.
  EXPECT_EQ(sizes.rfind("File Size = 36000, Com File Size = " +
                            std::to_string(inMemory.size() - 1810) + ", Comp. Ratio = ", 0),
            0u)
      << sizes;
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(CompressToFile, NoWorkingMemory) {
  platform.putFile(target, previous);
  // Requests are counted from 1; the default of 0 fails none.
  platform.failAllocationAt = 1;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

// The plain engine takes the transform's line buffers and the coder's tables
// apart from its working block; the streamed one takes all it needs at once.
TEST_F(CompressToFile, NoMemoryForTheTransformIsReportedOnce) {
  platform.putFile(target, previous);
  // With kDriverOptions the first request is the working block and the second the transform's
  // buffers, so the block already granted has to be released on the way out.
  platform.failAllocationAt = 2;
  EXPECT_NE(Run(kDriverOptions), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

TEST_F(CompressToFile, NoMemoryForTheCoder) {
  platform.putFile(target, previous);
  // The third request is the first one for the coder, so here two earlier grants must be given
  // back.
  platform.failAllocationAt = 3;
  EXPECT_NE(Run(kDriverOptions), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

TEST_F(CompressToFile, TargetThatCannotBeCreated) {
  platform.putFile(target, previous);
  // The message carries a second line with the path and the system's reason, and the path shown
  // must be the target's own.
  platform.failOpenAt = 1;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Can not open targetfile!\n/out/B.WAV: Permission denied");
}

TEST_F(CompressToFile, ImagesOutsideTheDomainAreRefusedWithAClearMessage) {
  CodecState state;
  // 129 is one below the smallest accepted side. No file was put at the target, so the empty name
  // list shows that none was created, and the allocation count that the size is checked before
  // memory is taken.
  EXPECT_EQ(CompressImageToFile(platform, state, {pixels.data(), 129, 129, 180}, 0.4, target),
            CodecError::ImageTooSmall);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "The image must be at least 130 x 130 pixels!");
  EXPECT_EQ(platform.allocations, 0u);
  EXPECT_TRUE(platform.fileNames().empty());
}

// Failures come back as reasons, with nothing shown and nothing written; the
// program's mapping tells them apart. Success shows the status report.
TEST(DecompressInPlace, FailuresComeBackAsReasonsAndSuccessReports) {
  TestPlatform platform;
  const Bytes pixels = TestCard(150, 150);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 150, 150), 0.4, file), CodecError::None);
  // The decompressor takes the contents without the 14-byte file header; the width and height that
  // it holds are passed as arguments instead. The span points into file, which must outlive it
  // unchanged.
  const std::span<const std::uint8_t> contents(file.data() + 14, file.size() - 14);
  // Filled with a known byte so that a partial write by a failing call shows up. Both failing
  // cases and the final success share this buffer.
  Bytes out(150 * 150, 0x5A);

  // failAllocation is the number of the request to refuse, 0 for none; cut is how many bytes are
  // dropped from the end of the contents.
  struct Case { std::uint64_t failAllocation; std::size_t cut; const char* message; };
  // The one allocation: the working memory, taken at once.
  for (const Case c : {Case{1, 0, "Memory Error!"}, Case{0, 100, "Decompress Error!"}}) {
    SCOPED_TRACE(c.message);
    TestPlatform faulty;
    faulty.failAllocationAt = c.failAllocation;
    CodecState state;
    const CodecError error = DecompressImageInPlace(
        faulty, state, contents.first(contents.size() - c.cut), 150, 150, out.data(), 150);
    EXPECT_NE(error, CodecError::None);
    EXPECT_TRUE(faulty.messages.empty());
    EXPECT_TRUE(faulty.panels.empty());
    EXPECT_EQ(out, Bytes(150 * 150, 0x5A)) << "nothing written on failure";
    EXPECT_EQ(faulty.liveBlocks(), 0u);
    ShowCodecFailure(faulty, error, kDecompressError);
    ASSERT_EQ(faulty.messages.size(), 1u);
    EXPECT_EQ(faulty.messages[0].text, c.message);
  }

  CodecState state;
  platform.clockStep = 1239;
  ASSERT_EQ(DecompressImageInPlace(platform, state, contents, 150, 150, out.data(), 150),
            CodecError::None);
  EXPECT_EQ(platform.panels[Panel::Time], "Time=123/100 sec");
  // 22500 is 150 x 150. The size counts from the whole file, header included, although the call
  // was given 14 bytes less.
  EXPECT_EQ(platform.panels[Panel::File].rfind("File Size = 22500, Com File Size = " +
                                                   std::to_string(file.size() - 1810),
                                               0),
            0u);
}

}  // namespace
}  // namespace corvane
