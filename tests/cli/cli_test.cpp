// The tool's own modules: the bitmaps decompress writes, output names, what
// the first bytes of a file say, JSON texts, the command line, and the batch
// runner's ordering and second attempts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "cli/batch.h"
#include "cli/input.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "driver/compressed.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "platform/replacing_file.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/test_platform.h"

namespace corvane::cli {
namespace {

using corvane::testing::Bytes;
using corvane::testing::TestPlatform;

// A width of 326 is not a multiple of 4, so its rows need padding in the bitmap.
const char* const kFingerprints[] = {
    "fvc2002_db1_101_1.bmp", "fvc2002_db3_101_2.bmp", "neurotech_uareu_012_3_1.bmp",  // 326 wide
};

// Takes a print from disk through the bitmap loader, the gray conversion and the encoder. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes CompressedPrint(TestPlatform& platform, const std::string& name) {
  platform.putFile("print.bmp",
                   corvane::testing::ReadDiskFile(std::string(CORVANE_FINGERPRINTS) + "/" + name));
  BMPIMGINFO record;
  DibLoadState state;
  EXPECT_TRUE(
      ReadDibBitmapInfo(platform, platform.openFile("print.bmp", FileMode::Read), record, state));
  Bytes gray(std::size_t{record.Width} * record.Height);
  EXPECT_TRUE(GrayLevels(record, gray.data()));
  Bytes file;
  EXPECT_EQ(CompressToBytes(platform, {gray.data(), record.Width, record.Width, record.Height},
                            QualityForRate(kStartRate), file),
            CodecError::None);
  return file;
}

// The 8-bit gray bitmap of a decoded image, laid out by hand: file header,
// 40-byte info header, the gray ramp, rows bottom first padded to 4 bytes.
Bytes GrayBitmapFile(const GrayImage& image) {
  // Rounds up to a multiple of 4: 326 + 3 = 329, and clearing the low two bits gives 328, so two
  // padding bytes a row.
  const std::size_t stride = (image.width + 3u) & ~std::size_t{3};
  // 1078 is 14 + 40 bytes of headers and 256 palette entries of 4 bytes. The vector starts out
  // zeroed, so row padding and the header fields not set below are expected to be zero.
  Bytes file(1078 + stride * image.height);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    // Low byte first whatever the host's byte order: 1078 is 0x436 and becomes 36 04 00 00.
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 1078);
  put32(14, 40);
  put32(18, image.width);
  put32(22, image.height);
  // One 32-bit write fills two 16-bit fields: 0x00080001 is stored as 01 00 08 00, which is 1
  // plane and 8 bits.
  put32(26, 1 | (8u << 16));  // planes, bits per pixel
  put32(34, static_cast<std::uint32_t>(stride * image.height));
  put32(46, 256);
  // Multiplying repeats the level in three bytes and leaves the fourth zero: level 2 gives 02 02
  // 02 00.
  for (std::uint32_t i = 0; i < 256; ++i) put32(54 + 4 * i, i * 0x010101u);
  // Rows are copied in the order the decoder gives them, without a flip; the positive height above
  // marks the first as the bottom one.
  for (std::size_t row = 0; row < image.height; ++row)
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(row * image.width), image.width,
                file.begin() + static_cast<std::ptrdiff_t>(1078 + row * stride));
  return file;
}

TEST(DecompressedBitmap, LoaderAndSaverAgreeWithTheInMemoryCodec) {
  for (const char* name : kFingerprints) {
    SCOPED_TRACE(name);
    // A new platform for each print, since every round uses the same file names.
    TestPlatform platform;
    const Bytes compressed = CompressedPrint(platform, name);
    platform.putFile("print.WAV", compressed);

    GrayImage decoded;
    ASSERT_EQ(DecompressBytes(platform, compressed, decoded), CodecError::None);
    const Bytes expected = GrayBitmapFile(decoded);

    // What decompress writes to a file, and what it writes to standard output.
    BMPIMGINFO record;
    DibLoadState state;
    CodecState codec;
    ASSERT_TRUE(ReadCompressedInfo(platform, platform.openFile("print.WAV", FileMode::Read), record,
                                   state, codec));
    ASSERT_TRUE(SaveDecompBMP(platform, "print.WAV", "print.BMP", record));
    EXPECT_EQ(platform.fileContents("print.BMP"), expected);
    const BitmapFile pieces = BitmapFileOf(record);
    Bytes streamed(pieces.header.begin(), pieces.header.end());
    streamed.insert(streamed.end(), pieces.body.begin(), pieces.body.end());
    EXPECT_EQ(streamed, expected);
    EXPECT_EQ(pieces.size(), expected.size());
  }
}

TEST(OutputNames, ExtensionReplacedBesideTheInputOrUnderTheFolder) {
  struct Case {
    std::string input, relative;
    OutputNaming naming;
    std::string expected;
  };
  // Only the last extension goes, so a.tar.Bmp keeps its .tar, and a name without one gains it.
  // Under an output folder the relative path counts: arch/l/d/b.bmp loses arch but keeps l/d. A
  // chosen name is taken as it stands, and "-" stays "-" unless a name is chosen.
  const Case cases[] = {
      {"scans/a.bmp", "a.bmp", {{}, {}, kCompressedExtension}, "scans/a.WAV"},
      {"a.tar.Bmp", "a.tar.Bmp", {{}, {}, kCompressedExtension}, "a.tar.WAV"},
      {"noext", "noext", {{}, {}, kCompressedExtension}, "noext.WAV"},
      {"dir.d/x.wav", "x.wav", {{}, {}, kBitmapExtension}, "dir.d/x.BMP"},
      {"arch/l/d/b.bmp", "l/d/b.bmp", {{}, "out", kCompressedExtension}, "out/l/d/b.WAV"},
      {"a.bmp", "a.bmp", {"chosen.name", {}, kCompressedExtension}, "chosen.name"},
      {"-", "-", {{}, {}, kCompressedExtension}, "-"},
      {"-", "-", {"x.WAV", {}, kCompressedExtension}, "x.WAV"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutputPathFor(c.input, c.relative, c.naming), c.expected) << c.input;
}

TEST(FileHeads, KindAndClaimedSizeFromTheFirstBytes) {
  using corvane::testing::BmpPlan;
  struct Case {
    const char* name;
    Bytes bytes;
    FileKind kind;
    std::uint32_t width, height, headerSize;
  };
  BmpPlan core;
  core.headerSize = 12;
  core.width = 300;
  core.rows = 2;
  core.palette = corvane::testing::GrayRamp();
  // Two rows of 300 pixels; 300 is a multiple of 4, so no padding is needed.
  core.pixels.assign(600, 0);
  BmpPlan topDown = core;
  topDown.headerSize = 124;
  topDown.topDown = true;
  Bytes wideBitmap = corvane::testing::BuildBmp(topDown);
  // Overwrites the width field, 4 bytes into the info header. 70000 does not fit in 16 bits; the
  // file must still count as a bitmap with its header size known, but with width and height 0.
  corvane::testing::PatchU32(wideBitmap, corvane::testing::kInfoAt + 4, 70000);
  // The compressed case stores height before width, low byte first: 2C 01 is 0x012C = 300 and 90
  // 01 is 0x0190 = 400. The lone A0 shows that one byte of the marker is not enough to name the
  // kind.
  const Case cases[] = {
      {"core header", corvane::testing::BuildBmp(core), FileKind::Bitmap, 300, 2, 12},
      {"top-down V5 header", corvane::testing::BuildBmp(topDown), FileKind::Bitmap, 300, 2, 124},
      {"width no reader takes", wideBitmap, FileKind::Bitmap, 0, 0, 124},
      {"bitmap cut in its header", {'B', 'M', 1, 2, 3}, FileKind::Bitmap, 0, 0, 0},
      {"compressed",
       {0xA0, 0xFF, 0xA2, 0xFF, 12, 0, 0x2C, 0x01, 0x90, 0x01},
       FileKind::Compressed,
       400,
       300,
       0},
      {"one byte", {0xA0}, FileKind::Other, 0, 0, 0},
      {"text", {'h', 'e', 'l', 'l', 'o'}, FileKind::Other, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seen = std::min(c.bytes.size(), kHeadBytes);
    // The file size is passed in, not derived from the bytes, so 1234 must come back even for
    // heads that cannot be parsed.
    const FileHead head = ParseFileHead({c.bytes.data(), seen}, 1234);
    EXPECT_EQ(head.kind, c.kind);
    EXPECT_EQ(head.width, c.width);
    EXPECT_EQ(head.height, c.height);
    EXPECT_EQ(head.headerSize, c.headerSize);
    EXPECT_EQ(head.fileBytes, 1234u);
  }
}

TEST(Json, TextsAreEscapedAndNonFiniteNumbersAreNull) {
  EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u0001")");
  EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  // Each bad byte becomes one U+FFFD: FF can start nothing, and C3 lacks its second byte. The
  // parenthesis after C3 is not swallowed with it.
  EXPECT_EQ(JsonString("bad\xff\xc3("), R"("bad\ufffd\ufffd(")");
  EXPECT_EQ(JsonString("\xed\xa0\x80"), R"("\ufffd\ufffd\ufffd")") << "a surrogate";
  const std::uint32_t groups[] = {1, 2, 3};
  EXPECT_EQ(JsonObject()
                .integer("w", 388)
                .number("psnr", 1.0 / 0.0)
                .number("bpp", 1.5)
                .integers("g", std::span<const std::uint32_t>(groups))
                .boolean("ok", true)
                .str(),
            R"({"w":388,"psnr":null,"bpp":1.5,"g":[1,2,3],"ok":true})");
}

TEST(CommandLine, ValuesInEitherFormAndInputsInOrder) {
  const CommandLine line = ParseCommandLine(
      {"compress", "b.bmp", "--rate=100", "--out-dir", "-o", "--max-pixels", "4096", "--", "-v"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.options.rate, 100);
  EXPECT_EQ(line.options.outDir, "-o") << "a value may look like an option";
  EXPECT_EQ(line.options.maxPixels, 4096u);
  EXPECT_GE(line.options.jobs, 1u);
  EXPECT_EQ(line.options.verbosity, Verbosity::Normal) << "-v after -- is a file";
  EXPECT_EQ(line.options.inputs, (std::vector<std::string>{"b.bmp", "-v"}));
  // One -o name cannot serve two inputs.
  EXPECT_EQ(ParseCommandLine({"compress", "-o", "x", "a", "b"}).action,
            CommandLine::Action::UsageError);
}

// Appends without a lock, so calls to finished must not overlap. The reasons can be looked up by
// index only because the tests also require the order to be that of the inputs.
class Recorder : public BatchObserver {
 public:
  void finished(std::size_t index, TaskResult result) override {
    order.push_back(index);
    reasons.push_back(result.status.reason());
  }
  std::vector<std::size_t> order;
  std::vector<std::string> reasons;
};

TEST(Batch, ResultsComeInInputOrderAndThrowingTasksFail) {
  constexpr std::size_t kCount = 8;
  std::atomic<std::size_t> othersDone{0};
  Recorder recorder;
  RunBatch(
      kCount, 4,
      [&](Worker&, std::size_t index) {
        // The first task finishes last of all.
        if (index == 0) {
          while (othersDone.load() < kCount - 1) std::this_thread::yield();
        } else {
          // Counted before the throws below, so that failing tasks count too; otherwise task 0
          // would spin forever. It also needs a second worker to run the other seven while it
          // waits.
          ++othersDone;
        }
        if (index == 3) throw std::bad_alloc();
        if (index == 5) throw std::runtime_error("boom");
        return TaskResult{};
      },
      recorder);
  EXPECT_EQ(recorder.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(recorder.reasons[3], "not enough memory");
  EXPECT_EQ(recorder.reasons[5], "boom");
  EXPECT_EQ(recorder.reasons[4], "");
}

// A file that runs out of memory beside others runs again once they are all
// done, alone, and only that result is reported; a second lack of memory is
// the file's failure, and a file that cannot be read twice is not repeated.
TEST(Batch, FilesOutOfMemoryBesideOthersRunAgainAlone) {
  constexpr std::size_t kCount = 8;
  constexpr std::size_t kMendedAlone = 1, kNeverEnough = 2, kStream = 4;
  // Atomic because several workers count at once; the plain vector below is touched only in
  // attempts made alone.
  std::array<std::atomic<int>, kCount> attempts{};
  std::atomic<std::size_t> done{0};
  std::vector<std::size_t> doneWhenAlone;  // by the calling thread alone
  Recorder recorder;
  RunBatch(
      kCount, 4,
      [&](Worker& worker, std::size_t index) {
        ++attempts[index];
        // Read before this attempt adds itself to done: the first repeat sees the 8 first
        // attempts, the second sees 9.
        if (worker.alone) doneWhenAlone.push_back(done.load());
        const bool shortOfMemory =
            index == kNeverEnough || (!worker.alone && (index == kMendedAlone || index == kStream));
        ++done;
        return shortOfMemory ? FailedTask(Status::OutOfMemory("f")) : TaskResult{};
      },
      recorder, [&](std::size_t index) { return index != kStream; });
  // Eight entries, not ten: the first failures of files 1 and 2 are not reported, and their final
  // results still take their places in the order although they come after file 7 has run.
  EXPECT_EQ(recorder.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (std::size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const bool fails = i == kNeverEnough || i == kStream;
    EXPECT_EQ(recorder.reasons[i], fails ? "not enough memory" : "");
    EXPECT_EQ(attempts[i].load(), i == kMendedAlone || i == kNeverEnough ? 2 : 1);
  }
  // Each again only once every first attempt was over.
  EXPECT_EQ(doneWhenAlone, (std::vector<std::size_t>{kCount, kCount + 1}));
}

// Outputs left for the batch to publish are on disk under their names by the
// time their results are reported, and a failure to publish (a file made
// meanwhile, under a no-replace policy) becomes the result's failure.
TEST(Batch, ResultsArriveOnlyOnceTheirOutputsArePublished) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time apart; the removal below clears what an
  // earlier process with the same id may have left.
  const fs::path folder =
      fs::temp_directory_path() / ("corvane-batch-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  constexpr std::size_t kCount = 12;
  const auto target = [&](std::size_t index) { return (folder / std::to_string(index)).string(); };

  class Checker : public BatchObserver {
   public:
    explicit Checker(std::function<std::string(std::size_t)> target) : target_(std::move(target)) {}
    void finished(std::size_t index, TaskResult result) override {
      // Looks at the disk during the report itself, since a check after the batch would also pass
      // for a file published too late. The sizes differ by index, so a target holding another
      // output's bytes is noticed.
      published.push_back(fs::exists(target_(index)) && fs::file_size(target_(index)) == index + 1);
      reasons.push_back(result.status.reason());
    }
    std::vector<bool> published;
    std::vector<std::string> reasons;

   private:
    std::function<std::string(std::size_t)> target_;
  } checker(target);

  RunBatch(
      kCount, 3,
      [&](Worker& worker, std::size_t index) {
        ReplacingFile file(worker.platform, target(index), OutputMode::New);
        EXPECT_TRUE(file.open());
        file.write(Bytes(index + 1, 7));
        // Made after open has succeeded, so the refusal can only come from publishing. The
        // temporary stream closes at the end of the statement, leaving 14 bytes where output 5
        // would have 6, so the size check fails for it.
        if (index == 5) std::ofstream(target(index)) << "someone else's";  // made meanwhile
        TaskResult result;
        // Hands the unnamed output over to the batch, which has to publish it before reporting
        // this result.
        result.publication = Publication{file.release(), "in", target(index), {}};
        return result;
      },
      checker);
  for (std::size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(checker.published[i], i != 5);
    EXPECT_EQ(checker.reasons[i], i == 5 ? "already exists (use --force to replace it)" : "");
  }
  std::size_t names = 0;
  // Twelve names are the eleven published outputs and the foreign file 5; a temporary left behind
  // by the refused output would make it thirteen.
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.is_regular_file() ? 1u : 0u;
  EXPECT_EQ(names, kCount) << "nothing else left in the folder";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane::cli
