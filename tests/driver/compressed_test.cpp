/*
 * Checks the two ways between compressed files and the program's bitmap records:
 * ReadCompressedInfo decodes a file into a record, and BMPCompress codes a record's gray levels
 * into a file. The in-memory calls CompressToBytes and DecompressBytes supply the expected bytes
 * and pixels, so the tests hold no stored results. The records keep rows padded to multiples of 4
 * bytes while the in-memory images are tightly packed, which is why some comparisons go row by
 * row. Inputs are mostly seeded noise, and the files under test live in a TestPlatform, whose
 * counters show whether a failed load released its memory and handles.
 */
#include <gtest/gtest.h>

#include <random>

#include "driver/comp.h"
#include "driver/compressed.h"
#include "imagefile/bmp_layout.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

// Even noise around the middle gray, the same for the same seed. The values run from 128 - spread
// to 127 + spread: 40 gives 88 to 167 and 128 gives the full 0 to 255. Keep spread between 1 and
// 128; above that the cast to a byte would wrap, and at 0 the range would be upside down.
Bytes Noise(std::size_t count, int spread, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(128 - spread, 127 + spread);
  Bytes pixels(count);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(value(random));
  return pixels;
}

// Builds a valid compressed file from noise seeded with its width. It works on a platform of its
// own, so the allocations made here do not show in the counters of the test that loads the file.
// The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
// value.
Bytes CompressedFile(std::uint16_t width, std::uint16_t height, int spread = 40,
                     double quality = 0.4) {
  TestPlatform platform;
  const Bytes pixels = Noise(std::size_t{width} * height, spread, width);
  std::vector<std::uint8_t> file;
  EXPECT_EQ(CompressToBytes(platform, {pixels.data(), width, width, height}, quality, file),
            CodecError::None);
  return file;
}

// Holds what one load fills. The record is declared after the platform and so is destroyed before
// it, while the platform its blocks came from still exists.
class CompressedLoad : public ::testing::Test {
 protected:
  // As the program opens a file: the reader, then its reason shown.
  CodecError Load(const Bytes& file) {
    platform.putFile("in.WAV", file);
    const CompressedReadResult read = ReadCompressedInfo(
        platform, platform.openFile("in.WAV", FileMode::Read), record, state, codec);
    if (!read) ShowCompressedReadFailure(platform, read);
    return read.error;
  }

  // Valid only after a failed load: a successful one keeps its blocks in the record. The open-file
  // count shows that the reader closes the handle it was given even when it refuses the file.
  void ExpectNothingLoaded() {
    EXPECT_FALSE(record.hInfo);
    EXPECT_FALSE(record.hFileHeader);
    EXPECT_EQ(platform.liveBlocks(), 0u);
    EXPECT_EQ(platform.openFiles(), 0u);
  }

  TestPlatform platform;
  BMPIMGINFO record;
  DibLoadState state;
  CodecState codec;
};

TEST_F(CompressedLoad, BuildsAGrayBitmapWithAMadeUpFileHeader) {
  const Bytes file = CompressedFile(512, 512);
  ASSERT_EQ(Load(file), CodecError::None);
  EXPECT_EQ(record.Width, 512);
  EXPECT_EQ(record.Height, 512);
  // The block starts at the info header, with no file header before it, so the pixels begin after
  // 40 bytes of header and 256 palette entries of 4 bytes: 40 + 1024 = 1064.
  EXPECT_EQ(record.offBits, 1064);
  EXPECT_EQ(state.BMPWidth, 512);
  EXPECT_EQ(state.BMPOffBits, 1064);
  // The block is 10 bytes longer than the 1064 bytes of headers and the pixels together.
  EXPECT_EQ(record.hInfo.size(), 512u * 512 + 1074);
  const auto* info = record.hInfo.as<std::uint8_t>();
  EXPECT_EQ(bmp::GetU32(info + bmp::kBiSizeImage), 512u * 512);
  EXPECT_EQ(bmp::GetU32(info + bmp::kBiClrUsed), 256u);
  // Palette entry 200 lies at 40 + 4 x 200 = 840. Each gray level maps to itself, so a stored
  // index is also its gray value.
  const std::uint8_t* entry200 = info + 40 + 4 * 200;
  EXPECT_EQ(Bytes(entry200, entry200 + 4), (Bytes{200, 200, 200, 0}));
  const auto* header = record.hFileHeader.as<std::uint8_t>();
  // The bytes "BM" read as a little-endian number. The two fields after it count the 14-byte file
  // header as well: 1064 + 14 = 1078 for the pixel offset, and that plus 262144 for the file size.
  EXPECT_EQ(bmp::GetU16(header), 0x4D42);
  EXPECT_EQ(bmp::GetU32(header + 2), 512u * 512 + 1078);
  EXPECT_EQ(bmp::GetU32(header + 10), 1078u);
  EXPECT_EQ(platform.openFiles(), 0u);
  ASSERT_EQ(platform.panels.count(Panel::File), 1u);
  EXPECT_EQ(platform.panels[Panel::File].rfind("File Size = 262144, Com File Size = " +
                                                   std::to_string(file.size() - 1810) + ",",
                                               0),
            0u);

  GrayImage expected;
  ASSERT_EQ(DecompressBytes(platform, file, expected), CodecError::None);
  // 512 is a multiple of 4, so the rows have no padding and the whole image can be compared in one
  // run.
  EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), info + 1064));
}

TEST_F(CompressedLoad, OtherHeaderFieldsAreNotExamined) {
  Bytes file = CompressedFile(200, 160);
  // Bytes 0, 1 and 6 to 9 are left alone, since the reader does depend on the signature and the
  // two sizes.
  for (const std::size_t at : {2u, 3u, 4u, 5u, 10u, 11u, 12u, 13u}) file[at] = 0x77;
  EXPECT_EQ(Load(file), CodecError::None);
}

TEST_F(CompressedLoad, ABitmapIsNotACompressedFile) {
  testing::BmpPlan plan;
  plan.width = 200;
  plan.rows = 200;
  plan.palette = testing::GrayRamp();
  plan.pixels.assign(200 * 200, 7);
  EXPECT_EQ(Load(testing::BuildBmp(plan)), CodecError::NotCompressed);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Not NDX compressed file");
  EXPECT_EQ(platform.messages[0].title, "Error");
  ExpectNothingLoaded();
}

TEST_F(CompressedLoad, SizesOutsideTheDomainAreRefusedBeforeMemoryIsTaken) {
  Bytes file = CompressedFile(200, 160);
  // Sets one of the two stored sizes to 129, one below the limit, in a file that is otherwise
  // sound.
  bmp::PutU16(file.data() + 8, 129);
  EXPECT_EQ(Load(file), CodecError::ImageTooSmall);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "The image must be at least 130 x 130 pixels!");
  EXPECT_EQ(platform.allocations, 0u);
  ExpectNothingLoaded();
}

TEST_F(CompressedLoad, ShortOrDamagedFilesLeaveNothingBehind) {
  const Bytes file = CompressedFile(160, 140);
  // Cut inside the header the file is cut short to the reader; after it the
  // decompressor refuses it.
  struct Case { std::size_t length; const char* message; const char* title; };
  const char* const cutShort = "Compressed data cut short";
  const char* const refused = "Decompress Error!";
  // The lengths sit on the edges: 13 is one byte short of the header, 14 is a whole header with
  // nothing after it, and the last case lacks just the final byte. The title changes with the
  // stage that refuses the file.
  for (const Case c : {Case{0, cutShort, "Error"}, Case{13, cutShort, "Error"},
                       Case{14, refused, "WAV Image Waring"}, Case{300, refused, "WAV Image Waring"},
                       Case{file.size() - 1, refused, "WAV Image Waring"}}) {
    SCOPED_TRACE(c.length);
    // A new platform for each length, so that messages from the case before are not counted again.
    platform = TestPlatform();
    EXPECT_NE(Load(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.length))),
              CodecError::None);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, c.message);
    EXPECT_EQ(platform.messages[0].title, c.title);
    ExpectNothingLoaded();
  }
}

// A file may carry more bytes than its image has pixels (bytes after its last
// group, here). The pixel room grows to hold what the decoder may read, and
// nothing past the file's end or the block's end is touched.
TEST_F(CompressedLoad, ContentsLongerThanThePixelsFit) {
  // Noise over the full byte range at a finer quality, to make a small image with a large
  // compressed file. The width of 132 needs no padding, so the pixels can be compared in one run
  // below.
  const Bytes file = CompressedFile(132, 130, 128, 1.0 / 1.1);
  Bytes padded = file;
  // The new length is 17160 + 5000 = 22160 bytes. This pads only while the compressed file is
  // shorter than that; a longer one would be cut.
  padded.resize(132 * 130 + 5000, 0xA5);
  ASSERT_EQ(Load(padded), CodecError::None);
  // Room for the contents after the 14-byte header, placed where the pixels begin: 1064 + 22160 -
  // 14 = 23210 bytes, more than the 1064 + 17160 that the image alone needs.
  EXPECT_GE(record.hInfo.size(), 1064u + padded.size() - 14);
  GrayImage expected;
  ASSERT_EQ(DecompressBytes(platform, file, expected), CodecError::None);
  const auto* pixels = record.hInfo.as<std::uint8_t>() + record.offBits;
  EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), pixels));
}

// Widths that are not a multiple of 4 decompress into padded rows, whose
// padding is cleared, and save as a bitmap that reads back the same.
TEST_F(CompressedLoad, OddWidthsGetPaddedRowsAndSaveBackExactly) {
  const Bytes file = CompressedFile(326, 141);
  ASSERT_EQ(Load(file), CodecError::None);
  GrayImage expected;
  ASSERT_EQ(DecompressBytes(platform, file, expected), CodecError::None);
  const auto* pixels = record.hInfo.as<std::uint8_t>() + record.offBits;
  for (std::size_t row = 0; row < 141; ++row) {
    // Rows of 326 pixels take 328 bytes in the record, the next multiple of 4, but 326 in the
    // expected image, so the two offsets grow at different rates.
    const std::uint8_t* line = pixels + row * 328;
    ASSERT_TRUE(std::equal(line, line + 326, expected.pixels.begin() + std::ptrdiff_t(row * 326))) << row;
    EXPECT_EQ(line[326], 0);
    EXPECT_EQ(line[327], 0);
  }

  ASSERT_TRUE(SaveDecompBMP(platform, "in.WAV", "out.BMP", record));
  const auto saved = platform.fileContents("out.BMP");
  ASSERT_TRUE(saved);
  // 1078 bytes of headers and palette, then 141 padded rows: 1078 + 46248 = 47326.
  EXPECT_EQ(saved->size(), 1078u + 328 * 141);
  BMPIMGINFO reread;
  DibLoadState rereadState;
  ASSERT_TRUE(ReadDibBitmapInfo(platform, platform.openFile("out.BMP", FileMode::Read), reread,
                                rereadState));
  // GrayLevels writes the levels without row padding, so the result can be compared directly with
  // the decoder's packed image.
  Bytes gray(326 * 141);
  ASSERT_TRUE(GrayLevels(reread, gray.data()));
  EXPECT_EQ(gray, expected.pixels);
}

TEST(RecordCompression, BitmapsOfEveryDepthCompressTheirGrayLevels) {
  testing::BmpPlan plan;
  plan.width = 150;
  plan.rows = 140;
  plan.bitCount = 24;
  std::mt19937 random(3);
  // Random 24-bit colours, so the gray levels must be worked out from three channels and cannot be
  // taken straight from the pixel bytes.
  for (std::size_t i = 0; i < 150 * 140; ++i) plan.pixels.push_back(random() & 0xFFFFFFu);
  TestPlatform platform;
  platform.putFile("colour.BMP", testing::BuildBmp(plan));
  BMPIMGINFO record;
  DibLoadState state;
  ASSERT_TRUE(ReadDibBitmapInfo(platform, platform.openFile("colour.BMP", FileMode::Read), record,
                                state));
  CodecState codec;
  ASSERT_EQ(BMPCompress(platform, codec, record, 0.4, "colour.WAV"), kCodecDone);

  Bytes gray(150 * 140);
  ASSERT_TRUE(GrayLevels(record, gray.data()));
  std::vector<std::uint8_t> expected;
  ASSERT_EQ(CompressToBytes(platform, {gray.data(), 150, 150, 140}, 0.4, expected), CodecError::None);
  // Comparing with the platform's answer directly also fails if the file was never written.
  EXPECT_EQ(platform.fileContents("colour.WAV"), expected);
}

TEST(RecordCompression, GrayBitmapsAreCodedInPlaceWithoutTheirPadding) {
  testing::BmpPlan plan;
  // 131 pixels make rows of 132 bytes, one of them padding. The pattern moves on by 131 x 7 = 917,
  // or 164 modulo 251, from one row to the next, so neighbouring rows differ and a wrong row
  // length would change the coded file.
  plan.width = 131;
  plan.rows = 135;
  plan.palette = testing::GrayRamp();
  for (std::size_t i = 0; i < 131 * 135; ++i) plan.pixels.push_back(static_cast<std::uint32_t>((i * 7) % 251));
  TestPlatform platform;
  platform.putFile("gray.BMP", testing::BuildBmp(plan));
  BMPIMGINFO record;
  DibLoadState state;
  ASSERT_TRUE(ReadDibBitmapInfo(platform, platform.openFile("gray.BMP", FileMode::Read), record, state));
  // Loading the bitmap has already taken memory, so only the requests made after this point are
  // compared.
  const std::uint64_t before = platform.allocations;
  CodecState codec;
  ASSERT_EQ(BMPCompress(platform, codec, record, 0.4, "gray.WAV"), kCodecDone);
  // One working block, one for the transform and three for the coders. A separate copy of the gray
  // levels would add a sixth.
  EXPECT_EQ(platform.allocations - before, 5u) << "working block, transform and three coders only";

  Bytes gray(131 * 135);
  ASSERT_TRUE(GrayLevels(record, gray.data()));
  std::vector<std::uint8_t> expected;
  ASSERT_EQ(CompressToBytes(platform, {gray.data(), 131, 131, 135}, 0.4, expected), CodecError::None);
  EXPECT_EQ(platform.fileContents("gray.WAV"), expected);
}

// A real print whose rows carry padding (326 wide, rows of 328 bytes) goes
// through the desktop program's records both ways: the file is the in-memory
// codec's, and the loaded image is its decoding, in padded rows.
TEST(RecordCompression, APaddedRealPrintRoundTripsThroughTheRecords) {
  TestPlatform platform;
  platform.putFile("print.BMP",
                   testing::ReadDiskFile(std::string(CORVANE_FINGERPRINTS) + "/neurotech_uareu_012_3_1.bmp"));
  BMPIMGINFO bitmap;
  DibLoadState bitmapState;
  ASSERT_TRUE(ReadDibBitmapInfo(platform, platform.openFile("print.BMP", FileMode::Read), bitmap,
                                bitmapState));
  ASSERT_EQ(bitmap.Width, 326);
  const std::uint16_t height = bitmap.Height;
  CodecState codec;
  ASSERT_EQ(BMPCompress(platform, codec, bitmap, 0.4, "print.WAV"), kCodecDone);
  Bytes gray(std::size_t{326} * height);
  ASSERT_TRUE(GrayLevels(bitmap, gray.data()));
  std::vector<std::uint8_t> expected;
  ASSERT_EQ(CompressToBytes(platform, {gray.data(), 326, 326, height}, 0.4, expected), CodecError::None);
  // Asserted because the second half decodes this very file; a difference here would make the
  // later comparison meaningless.
  ASSERT_EQ(platform.fileContents("print.WAV"), expected);

  BMPIMGINFO loaded;
  DibLoadState loadedState;
  // The codec state that has just compressed is used again to decompress, so nothing left in it
  // may affect the result.
  ASSERT_TRUE(ReadCompressedInfo(platform, platform.openFile("print.WAV", FileMode::Read), loaded,
                                 loadedState, codec));
  GrayImage decoded;
  ASSERT_EQ(DecompressBytes(platform, expected, decoded), CodecError::None);
  const auto* rows = loaded.hInfo.as<std::uint8_t>() + loaded.offBits;
  for (std::size_t row = 0; row < height; ++row) {
    // Compares the 326 pixels of each row and skips its two padding bytes.
    ASSERT_TRUE(std::equal(rows + row * 328, rows + row * 328 + 326,
                           decoded.pixels.begin() + std::ptrdiff_t(row * 326)))
        << row;
  }
}

}  // namespace
}  // namespace corvane
