/*
 * Turns bitmaps built in memory into 8-bit gray levels and compares them with levels worked out by
 * hand. The tests go from the parts to the whole: scaling one channel, weighing three, reading
 * masks, then whole records. A record comes from Load8Bit, which runs a built BMP through the
 * loader, or from NewGrayBitmap. GrayLevels fills a buffer the test supplies, without row padding,
 * while GrayLevelsInPlace gives a view into the record's own block.
 */
#include <gtest/gtest.h>

#include "imagefile/bit_fields.h"
#include "imagefile/gray.h"
#include "tests/imagefile/dib_test_support.h"

namespace corvane {
namespace {

using namespace testing;

TEST(ScaleChannel, StretchesToEightBitsRoundingHalfUp) {
  struct Case {
    std::uint32_t value, bits;
    std::uint8_t level;
  };
  // A level is value * 255 / (2^bits - 1), rounded: 16 of 5 bits is 4080 / 31 = 131.6, so 132. The
  // 32-bit case needs a product wider than 32 bits.
  const Case cases[] = {
      {0, 5, 0},     {31, 5, 255},  {16, 5, 132},  {15, 5, 123},        {1, 1, 255},
      {32, 6, 130},  {63, 6, 255},  {512, 10, 128}, {0xFFFFFFFFu, 32, 255}, {200, 8, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.bits) + " bits");
    EXPECT_EQ(ScaleChannel(c.value, c.bits), c.level);
  }
}

// The weights 299, 587 and 114 add up to 1000, so equal channels keep their value. Pure red is 255
// * 299 = 76245, which rounds to 76 thousandths.
TEST(Luma, WeighsRedGreenBlueInIntegers) {
  EXPECT_EQ(Luma(0, 0, 0), 0);
  EXPECT_EQ(Luma(255, 255, 255), 255);
  EXPECT_EQ(Luma(255, 0, 0), 76);
  EXPECT_EQ(Luma(0, 255, 0), 150);
  EXPECT_EQ(Luma(0, 0, 255), 29);
  EXPECT_EQ(Luma(128, 128, 128), 128);
  EXPECT_EQ(Luma(1, 1, 0), 1) << "0.886 rounds up";
}

TEST(BitFieldMasks, AcceptOnlyContiguousDisjointMasksInsideThePixel) {
  EXPECT_FALSE(ChannelOfMask(0));
  EXPECT_FALSE(ChannelOfMask(0b1011));
  ASSERT_TRUE(ChannelOfMask(0xF800));
  EXPECT_EQ(ChannelOfMask(0xF800)->shift, 11u);
  EXPECT_EQ(ChannelOfMask(0xF800)->bits, 5u);
  EXPECT_EQ(ChannelOfMask(0xFFFFFFFFu)->bits, 32u);

  EXPECT_TRUE(LayoutOfMasks(0xF800, 0x07E0, 0x001F, 16));
  // 0x0FE0 reaches up to bit 11, where 0xF800 starts.
  EXPECT_FALSE(LayoutOfMasks(0xF800, 0x0FE0, 0x001F, 16)) << "overlap";
  EXPECT_FALSE(LayoutOfMasks(0x1F0000, 0x07E0, 0x001F, 16)) << "outside 16 bits";
  EXPECT_TRUE(LayoutOfMasks(0x1F0000, 0x07E0, 0x001F, 32));
}

TEST(GrayOfPixel, IgnoresAlpha) {
  const ChannelLayout layout = DefaultChannelLayout(16);  // x-5-5-5
  EXPECT_EQ(GrayOfPixel(0x7FFF, layout), 255);
  EXPECT_EQ(GrayOfPixel(0xFFFF, layout), 255);
  EXPECT_EQ(GrayOfPixel(0x8000, layout), 0);
  EXPECT_EQ(GrayOfPixel(0xFF000000u | 0x00FF00, DefaultChannelLayout(32)), 150);
}

// The row count follows from the pixel count, so pixels must hold whole rows; the division drops a
// remainder. A failed load is recorded as a test failure, but the record is still returned.
BMPIMGINFO Load8Bit(TestPlatform& platform, std::vector<Rgb> palette, std::uint32_t clrUsed,
                    std::vector<std::uint32_t> pixels, std::int32_t width) {
  BmpPlan plan;
  plan.width = width;
  plan.rows = static_cast<std::int32_t>(pixels.size()) / width;
  plan.palette = std::move(palette);
  plan.clrUsed = clrUsed;
  plan.pixels = std::move(pixels);
  BMPIMGINFO record;
  EXPECT_TRUE(LoadBytes(platform, BuildBmp(plan), record));
  return record;
}

TEST(GrayLevels, IndexPastAShortPaletteIsBlack) {
  TestPlatform platform;
  const std::vector<Rgb> white(2, Rgb{255, 255, 255});
  const BMPIMGINFO record = Load8Bit(platform, white, 2, {1, 5, 0, 255}, 4);
  Bytes levels(4);
  ASSERT_TRUE(GrayLevels(record, levels.data()));
  EXPECT_EQ(levels, (Bytes{255, 0, 255, 0}));
}

TEST(GrayLevels, InPlaceOnlyForTheFullGrayRamp) {
  TestPlatform platform;
  std::vector<Rgb> nearlyGray = GrayRamp();
  // The luma of (77, 77, 78) is 77.114 and still rounds to 77, the index itself. The palette is
  // refused all the same, so its entries must be exactly gray.
  nearlyGray[77].b = 78;
  const std::vector<std::uint32_t> pixels(130 * 2, 77);
  struct Case {
    const char* name;
    std::vector<Rgb> palette;
    std::uint32_t clrUsed;
    bool inPlace;
  };
  const Case cases[] = {
      {"gray ramp", GrayRamp(), 0, true},
      {"one entry off", nearlyGray, 0, false},
      {"255 entries", GrayRamp(255), 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BMPIMGINFO record = Load8Bit(platform, c.palette, c.clrUsed, pixels, 130);
    EXPECT_EQ(PixelsAreGrayLevels(record), c.inPlace);
    const auto plane = GrayLevelsInPlace(record);
    ASSERT_EQ(plane.has_value(), c.inPlace);
    if (!plane) continue;
    // The view shares the record's memory, so it must not outlive the record.
    EXPECT_EQ(plane->pixels, record.hInfo.as<const std::uint8_t>() + record.offBits);
    EXPECT_EQ(plane->stride, 132u);
    EXPECT_EQ(plane->width, 130);
    EXPECT_EQ(plane->height, 2);
  }
}

TEST(GrayLevels, RefusesRecordsThatDoNotHoldTheirImage) {
  TestPlatform platform;
  Bytes levels(130 * 130);
  BMPIMGINFO empty;
  EXPECT_FALSE(GrayLevels(empty, levels.data()));

  BMPIMGINFO record;
  ASSERT_TRUE(NewGrayBitmap(platform, 130, 130, 0, record));
  ASSERT_TRUE(GrayLevels(record, levels.data()));
  record.Height = 131;  // more rows than the block holds
  // The buffer has room for 130 rows, so the refusal has to come before a 131st is copied.
  EXPECT_FALSE(GrayLevels(record, levels.data()));
  EXPECT_FALSE(GrayLevelReader(record));
}

TEST(NewGrayBitmap, MakesAnEightBitGrayRecord) {
  TestPlatform platform;
  BMPIMGINFO record;
  ASSERT_TRUE(NewGrayBitmap(platform, 130, 3, 1000, record));
  // 40 bytes of header and 256 palette entries of 4 bytes.
  EXPECT_EQ(record.offBits, 1064);
  EXPECT_EQ(record.hInfo.size(), 1064u + 1000 + 10) << "room beyond the padded rows";
  EXPECT_EQ(U32At(record, 20), 132u * 3);
  EXPECT_EQ(BlockBytes(record, 40 + 4 * 200, 4), (Bytes{200, 200, 200, 0}));
  ASSERT_EQ(record.hFileHeader.size(), 14u);
  const auto* bf = record.hFileHeader.as<const std::uint8_t>();
  EXPECT_EQ(Bytes(bf, bf + 14), (Bytes{'B', 'M', 0xC2, 0x05, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0}))
      << "bfSize 1078 + 396, bfOffBits 1078";
  EXPECT_TRUE(PixelsAreGrayLevels(record));

  // When the second allocation fails, the first block has to be released again and the record left
  // without an image.
  for (std::uint64_t k = 1; k <= 2; ++k) {
    TestPlatform failing;
    failing.failAllocationAt = k;
    BMPIMGINFO untouched;
    EXPECT_FALSE(NewGrayBitmap(failing, 130, 3, 0, untouched));
    EXPECT_FALSE(untouched.hInfo);
    EXPECT_EQ(failing.liveBlocks(), 0u);
  }
  EXPECT_FALSE(NewGrayBitmap(platform, 0, 3, 0, record));
}

}  // namespace
}  // namespace corvane
