/*
 * Saves bitmap records through a test platform held in memory, then inspects the bytes and loads
 * them back to compare pictures. Most records come from Decompressed, which fills a new gray
 * bitmap with a known pattern; others are loaded from built files or from a fingerprint on disk.
 * The failure tests make opening or writing fail and check the fault, the message shown and that
 * the old target survives. The last test sends the same levels through BitmapRowWriter in bands
 * and expects the bytes that BitmapFileOf describes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "imagefile/bitmap_rows.h"
#include "imagefile/bmp_layout.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/imagefile/dib_test_support.h"

namespace corvane {
namespace {

using namespace testing;

// A record as the compressed-file loader leaves it, with a pattern in its
// pixel rows.
BMPIMGINFO Decompressed(TestPlatform& platform, std::uint16_t width, std::uint16_t height) {
  BMPIMGINFO record;
  EXPECT_TRUE(NewGrayBitmap(platform, width, height, 0, record));
  const std::uint32_t stride = DibRowBytes(width, 8);
  std::uint8_t* pixels = record.hInfo.as<std::uint8_t>() + record.offBits;
  // The level wraps past 255: column 100 of row 10 gives 350, stored as 94. Only the picture's
  // columns are set here; the padding at the row ends stays as NewGrayBitmap left it.
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t x = 0; x < width; ++x)
      pixels[r * stride + x] = static_cast<std::uint8_t>(x * 3 + r * 5);
  return record;
}

// The levels come without row padding, so comparing two results says nothing about padding bytes.
// The width is widened first so that the product is computed in std::size_t.
Bytes LevelsOf(const BMPIMGINFO& record) {
  Bytes levels(std::size_t{record.Width} * record.Height);
  EXPECT_TRUE(GrayLevels(record, levels.data()));
  return levels;
}

// What every saved file must say about itself.
void ExpectConsistentFile(const Bytes& saved, std::uint16_t offBits) {
  // The fields read below need a full header: 14 bytes of file header and 40 of info header. A
  // failure here leaves only this helper, and the calling test goes on.
  ASSERT_GE(saved.size(), 54u);
  EXPECT_EQ(saved[0], 0x42);
  EXPECT_EQ(saved[1], 0x4D);
  EXPECT_EQ(ReadU32(saved, bmp::kBfSize), saved.size());
  // offBits counts from the start of the info block, while the file's field counts from the start
  // of the file, 14 bytes earlier.
  EXPECT_EQ(ReadU32(saved, bmp::kBfOffBits), 14u + offBits);
  EXPECT_EQ(ReadU32(saved, bmp::kBfReserved1), 0u) << "both reserved fields";
}

TEST(SaveDecompBMP, WritesADecompressedImageAsAGrayBitmap) {
  TestPlatform platform;
  const BMPIMGINFO record = Decompressed(platform, 512, 512);
  ASSERT_TRUE(SaveDecompBMP(platform, "in.wav", "out.bmp", record));
  EXPECT_TRUE(platform.messages.empty());
  const Bytes saved = *platform.fileContents("out.bmp");
  // One byte per pixel and no padding, since 512 is a multiple of 4; the 1078 bytes ahead are 14 +
  // 40 + 1024 for the two headers and the palette.
  EXPECT_EQ(saved.size(), 512u * 512 + 1078);
  ExpectConsistentFile(saved, 1064);

  BMPIMGINFO back;
  ASSERT_TRUE(LoadBytes(platform, saved, back));
  EXPECT_EQ(back.offBits, 1064);
  EXPECT_EQ(DibNumColors(back.hInfo.data()), 256);
  EXPECT_EQ(LevelsOf(back), LevelsOf(record));
  // LoadBytes added in.bmp, so out.bmp is the only file the save left behind.
  EXPECT_EQ(platform.fileNames(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

TEST(SaveDecompBMP, PadsRowsOfWidthsThatAreNoMultipleOfFour) {
  TestPlatform platform;
  const BMPIMGINFO record = Decompressed(platform, 130, 131);
  ASSERT_TRUE(SaveDecompBMP(platform, "", "out.bmp", record));
  const Bytes saved = *platform.fileContents("out.bmp");
  // Each row of 130 pixels takes 132 bytes in the file, which makes 18370 bytes in all.
  EXPECT_EQ(saved.size(), 1078u + 132 * 131);
  BMPIMGINFO back;
  ASSERT_TRUE(LoadBytes(platform, saved, back));
  EXPECT_EQ(LevelsOf(back), LevelsOf(record));
}

TEST(SaveDecompBMP, ReproducesAFingerprintByteForByte) {
  const std::string path = std::string(CORVANE_FINGERPRINTS) + "/neurotech_uareu_012_3_1.bmp";
  const Bytes file = ReadDiskFile(path);
  TestPlatform platform;
  BMPIMGINFO record;
  ASSERT_TRUE(LoadBytes(platform, file, record));
  ASSERT_TRUE(SaveDecompBMP(platform, "in.bmp", "out.bmp", record));
  // Comparing the whole file also covers the headers, the palette and the row padding, which a
  // comparison of gray levels would miss.
  EXPECT_EQ(*platform.fileContents("out.bmp"), file);
}

// Files whose headers disagree with their contents, and forms kept
// differently in memory, come out consistent and with the same picture.
TEST(SaveDecompBMP, WritesWhatTheInfoBlockHolds) {
  struct Case {
    const char* name;
    std::uint32_t headerSize;
    std::uint16_t bitCount;
    std::uint32_t compression;
    bool topDown;
    std::uint32_t gap;
    std::uint32_t claimedSize;  // bfSize as written, 0 to keep the true one
  };
  const Case cases[] = {
      {"gap before the pixels", 40, 8, 0, false, 100, 0},
      {"bfSize too small", 40, 8, 0, false, 0, 100},
      {"bfSize past the block", 40, 8, 0, false, 0, 0xFFFFFFF0u},
      {"core header", 12, 4, 0, false, 0, 0},
      {"top-down 24 bits", 108, 24, 0, true, 0, 0},
      {"bit fields", 40, 16, 3, false, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPlan plan;
    plan.width = 131;
    plan.rows = 4;
    plan.headerSize = c.headerSize;
    plan.bitCount = c.bitCount;
    plan.compression = c.compression;
    plan.topDown = c.topDown;
    plan.gapBeforePixels = c.gap;
    // The palette must be set before TestPicture runs: for 8 bits or fewer it takes its values
    // modulo the palette's size, which must not be zero.
    if (c.bitCount <= 8) plan.palette = GrayRamp(std::size_t{1} << c.bitCount);
    if (c.compression == 3) plan.masks = {0xF800, 0x07E0, 0x001F};
    plan.pixels = TestPicture(plan);
    Bytes file = BuildBmp(plan);
    // Patching after the build makes only the header's claim wrong; the data stays whole. A
    // claimed size of 100 ends inside the palette, which starts at byte 54.
    if (c.claimedSize != 0) PatchU32(file, bmp::kBfSize, c.claimedSize);

    TestPlatform platform;
    BMPIMGINFO record;
    ASSERT_TRUE(LoadBytes(platform, file, record));
    ASSERT_TRUE(SaveDecompBMP(platform, "in.bmp", "out.bmp", record));
    const Bytes saved = *platform.fileContents("out.bmp");
    ExpectConsistentFile(saved, record.offBits);
    // The saved size follows the info block, not the bfSize that was loaded. The block carries 10
    // spare bytes at its end that do not belong to the file.
    EXPECT_EQ(saved.size(), 14u + record.hInfo.size() - 10) << "all but the spare bytes";

    BMPIMGINFO back;
    ASSERT_TRUE(LoadBytes(platform, saved, back));
    // The blocks are compared whole, so a saved file must load into exactly the block it was
    // written from, including any gap before the pixels.
    EXPECT_EQ(BlockBytes(back, 0, back.hInfo.size()), BlockBytes(record, 0, record.hInfo.size()));
  }
}

// A write failing in the middle of the pixels (every write failing in turn
// is swept with the other operations in tests/hardening).
TEST(SaveDecompBMP, ReplacesAnExistingFileOnlyWhenTheNewOneIsComplete) {
  TestPlatform probe;
  const BMPIMGINFO sample = Decompressed(probe, 300, 250);  // three chunked writes
  ASSERT_TRUE(SaveDecompBMP(probe, "", "out.bmp", sample));
  // This pins down the order of writes that the failure below relies on: one write, then three
  // chunks. If the chunking changes, shortWriteAt has to be chosen anew.
  ASSERT_EQ(probe.writes, 1u + 3);

  const Bytes previous{'o', 'l', 'd'};
  {
    TestPlatform platform;
    const BMPIMGINFO record = Decompressed(platform, 300, 250);
    platform.putFile("out.bmp", previous);
    // The third of four writes falls short, so part of the pixels is already out and more is still
    // to come.
    platform.shortWriteAt = 3;
    const BmpSaveResult result = SaveDecompBMP(platform, "", "out.bmp", record);
    EXPECT_EQ(result.fault, BmpSaveFault::WriteFailed);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "Can not write targetfile!\nout.bmp: No space left on device");
    EXPECT_EQ(platform.messages[0].title, "WAV Image Waring");
    EXPECT_EQ(platform.fileNames(), (std::vector<std::string>{"out.bmp"})) << "no temporary left";
    // The old contents must survive even though much of the new file was written before the
    // failure.
    EXPECT_EQ(platform.fileContents("out.bmp"), previous);
    EXPECT_EQ(platform.openFiles(), 0u);
  }
  TestPlatform platform;
  const BMPIMGINFO record = Decompressed(platform, 300, 250);
  platform.putFile("out.bmp", previous);
  ASSERT_TRUE(SaveDecompBMP(platform, "", "out.bmp", record));
  // The pattern depends only on the size, so the probe's undisturbed save gives the expected bytes
  // for this one too.
  EXPECT_EQ(platform.fileContents("out.bmp"), probe.fileContents("out.bmp"));
}

TEST(SaveDecompBMP, ShowsWhenTheTargetCannotBeCreated) {
  for (const bool missingFolder : {true, false}) {
    SCOPED_TRACE(missingFolder ? "missing folder" : "failing create");
    TestPlatform platform;
    const BMPIMGINFO record = Decompressed(platform, 130, 130);
    platform.putFile("out.bmp", {1, 2, 3});
    // The first open is the one that creates the output, so the save fails before it writes
    // anything.
    if (!missingFolder) platform.failOpenAt = 1;
    const std::string target = missingFolder ? "nowhere/out.bmp" : "out.bmp";
    EXPECT_EQ(SaveDecompBMP(platform, "", target, record).fault, BmpSaveFault::CannotCreate);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              "Can not open targetfile!\n" + target + ": " +
                  (missingFolder ? "No such file or directory" : "Permission denied"));
    EXPECT_EQ(platform.fileNames(), (std::vector<std::string>{"out.bmp"}));
    // In both cases the existing out.bmp keeps its bytes, even when it is the target itself.
    EXPECT_EQ(platform.fileContents("out.bmp"), (Bytes{1, 2, 3}));
  }
}

TEST(SaveDecompBMP, WritesNothingForARecordWithoutAWholeImage) {
  TestPlatform platform;
  const BMPIMGINFO empty;
  EXPECT_EQ(SaveDecompBMP(platform, "", "out.bmp", empty).fault, BmpSaveFault::NoImage);

  BMPIMGINFO record = Decompressed(platform, 130, 130);
  // The shift of 20 is more than the 10 spare bytes at the block's end can take up.
  record.offBits = 1064 + 20;  // the rows would end past the block
  EXPECT_EQ(SaveDecompBMP(platform, "", "out.bmp", record).fault,
            BmpSaveFault::InconsistentImage);
  EXPECT_TRUE(platform.fileNames().empty());
  // A record that cannot be saved is reported through the fault alone; unlike a failed create or
  // write, it shows no message.
  EXPECT_TRUE(platform.messages.empty());
}

// Rows written as they come, in any order, make the very file saving the
// decompressed record makes, padding included.
TEST(BitmapRowWriter, WritesTheFileOfTheDecompressedImageRowsInAnyOrder) {
  // These widths need 0, 3 and 1 bytes of padding per row.
  for (const std::uint16_t width : {std::uint16_t{132}, std::uint16_t{133}, std::uint16_t{135}}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::uint16_t height = 70;
    TestPlatform platform;
    const BMPIMGINFO record = Decompressed(platform, width, height);
    const BitmapFile expected = BitmapFileOf(record);
    Bytes wanted(expected.size());
    // The inner copy runs first and returns the position just past the header, which is where the
    // outer one puts the body.
    std::copy(expected.body.begin(), expected.body.end(),
              std::copy(expected.header.begin(), expected.header.end(), wanted.begin()));

    const Bytes levels = LevelsOf(record);
    OutputError error;
    std::unique_ptr<Output> output = platform.createOutput("out.bmp", OutputMode::New, error);
    ASSERT_TRUE(output);
    std::unique_ptr<BitmapRowWriter> writer;
    // The writer works on the output created above, which stays owned by this test and is
    // committed here after the last band.
    ASSERT_TRUE(BitmapRowWriter::Begin(platform, *output, width, height, writer));
    // Bands of 3 rows (and what is left at the bottom), from the top down.
    for (std::uint32_t end = height; end > 0;) {
      // Rows are counted from the bottom, as in levels. With 70 rows the first band is rows 67 to
      // 69 and the last is row 0 alone, since 70 is 23 * 3 + 1. The source rows lie width bytes
      // apart, so the writer has to add the padding itself.
      const std::uint32_t first = end >= 3 ? end - 3 : 0;
      ASSERT_TRUE(writer->writeRows(first, end - first, levels.data() + first * std::size_t{width},
                                    width));
      end = first;
    }
    ASSERT_TRUE(output->commit());
    EXPECT_EQ(platform.fileContents("out.bmp"), wanted);
  }
}

}  // namespace
}  // namespace corvane
