/*
 * Tests two ways of reading a bitmap, the whole-image loader and the row reader that works in
 * bands, on files built in memory from a plan. One table of sound forms drives both, and the
 * expected gray levels come from the plan, not from the file. A second table patches sound files
 * into ones that must be refused, and both readers have to give the same fault. The test platform
 * counts allocations, reads, live blocks and open files, so the tests also see what a load costs
 * and leaves behind. Seeded corruption and real fingerprints close the set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>

#include "imagefile/bitmap_rows.h"
#include "imagefile/bmp_layout.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/imagefile/dib_test_support.h"

namespace corvane {
namespace {

using namespace testing;

// The compression value of a bitmap whose channels are described by three masks.
constexpr std::uint32_t kBitFields = 3;

// Values wrap at 256 and differ between channels, so a swapped channel or a wrong entry changes
// the gray level. Entry 2, for example, is red 85, green 245, blue 4.
std::vector<Rgb> ColourPalette(std::size_t entries) {
  std::vector<Rgb> palette(entries);
  for (std::size_t i = 0; i < entries; ++i)
    palette[i] = {static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(255 - i * 5),
                  static_cast<std::uint8_t>(i * i)};
  return palette;
}

// A palette of pure grays whose stored indices are still not the levels. It catches a reader that
// takes any gray palette for the plain ramp.
std::vector<Rgb> InvertedRamp() {
  std::vector<Rgb> ramp = GrayRamp();
  for (Rgb& entry : ramp) entry = {static_cast<std::uint8_t>(255 - entry.r),
                                   static_cast<std::uint8_t>(255 - entry.g),
                                   static_cast<std::uint8_t>(255 - entry.b)};
  return ramp;
}

// One sound bitmap form together with what loading it should show. Masks matter just for bit-field
// cases, and the palette may hold fewer entries than the header implies.
struct LoadCase {
  const char* name;
  std::uint32_t headerSize;
  std::uint16_t bitCount;
  std::uint32_t compression;
  std::array<std::uint32_t, 3> masks;
  std::int32_t width;
  std::int32_t rows;
  bool topDown;
  std::vector<Rgb> palette;
  // As written in the file. 0 states no count and leaves it to follow from the bit depth.
  std::uint32_t clrUsed;
  bool inPlace;  // the stored bytes are the gray levels
};

// GoogleTest finds this by argument type and prints the name, where it would otherwise dump the
// raw bytes of the case.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

BmpPlan PlanOf(const LoadCase& c) {
  BmpPlan plan;
  plan.width = c.width;
  plan.rows = c.rows;
  plan.topDown = c.topDown;
  plan.bitCount = c.bitCount;
  plan.headerSize = c.headerSize;
  plan.compression = c.compression;
  plan.masks = c.masks;
  plan.palette = c.palette;
  plan.clrUsed = c.clrUsed;
  // Comes last, because the picture is made from the plan as filled in so far, its size, depth and
  // palette among the rest.
  plan.pixels = TestPicture(plan);
  return plan;
}

// The table is a local static, so it is built on first use. That makes it ready when the suite is
// instantiated during static initialisation, and the reference stays valid for the whole run.
const std::vector<LoadCase>& LoadCases() {
  // Widths 129 to 133 go through each remainder of division by four, so 8-bit rows occur with
  // three, two, one and no padding bytes. Names become parts of test names, so they must be unique
  // and made of letters, digits and underscores.
  static const std::vector<LoadCase> cases = {
      {"gray8_w129", 40, 8, 0, {}, 129, 5, false, GrayRamp(), 0, true},
      {"gray8_w130_topdown", 40, 8, 0, {}, 130, 5, true, GrayRamp(), 256, true},
      {"gray8_w131_v5header", 124, 8, 0, {}, 131, 4, false, GrayRamp(), 0, true},
      {"gray8_w132_v4header_topdown", 108, 8, 0, {}, 132, 4, true, GrayRamp(), 0, true},
      {"gray8_w133_core", 12, 8, 0, {}, 133, 3, false, GrayRamp(), 0, true},
      {"inverted_gray8_w130", 40, 8, 0, {}, 130, 3, false, InvertedRamp(), 0, false},
      {"colour8_16_entries_w131", 40, 8, 0, {}, 131, 3, false, ColourPalette(16), 16, false},
      // Palettes shorter than the header implies: as many entries as fit
      // before the pixels.
      {"colour8_16_entries_clrused_0_w130", 40, 8, 0, {}, 130, 3, false, ColourPalette(16), 0,
       false},
      {"gray8_core_252_entries_w132", 12, 8, 0, {}, 132, 3, false, GrayRamp(252), 0, false},
      {"mono1_w129", 40, 1, 0, {}, 129, 5, false, ColourPalette(2), 0, false},
      {"mono1_core_w131_topdown", 12, 1, 0, {}, 131, 4, true, ColourPalette(2), 0, false},
      {"nibble4_w133", 40, 4, 0, {}, 133, 3, false, ColourPalette(16), 0, false},
      {"nibble4_core_w130", 12, 4, 0, {}, 130, 3, false, ColourPalette(16), 0, false},
      {"rgb24_w131", 40, 24, 0, {}, 131, 3, false, {}, 0, false},
      {"rgb24_core_w129", 12, 24, 0, {}, 129, 3, false, {}, 0, false},
      {"rgb24_v4header_w133_topdown", 108, 24, 0, {}, 133, 4, true, {}, 0, false},
      {"rgb32_w130", 40, 32, 0, {}, 130, 3, false, {}, 0, false},
      {"rgb555_w129", 40, 16, 0, {}, 129, 3, false, {}, 0, false},
      {"bitfields565_w131", 40, 16, kBitFields, {0xF800, 0x07E0, 0x001F}, 131, 3, false, {}, 0,
       false},
      {"bitfields444_52header_w129", 52, 16, kBitFields, {0x0F00, 0x00F0, 0x000F}, 129, 3, true,
       {}, 0, false},
      {"bitfields565_56header_w132", 56, 16, kBitFields, {0xF800, 0x07E0, 0x001F}, 132, 3,
       false, {}, 0, false},
      {"bitfields101010_w133_topdown", 40, 32, kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF},
       133, 4, true, {}, 0, false},
      {"bitfields_bgra_v5header_w130", 124, 32, kBitFields, {0x000000FF, 0x0000FF00, 0x00FF0000},
       130, 3, false, {}, 0, false},
  };
  return cases;
}

// The entries the loaded block should hold: the stated or implied number, but no more than the
// file has. With 8 bits, clrUsed 0 and 16 stored colours, that is min(256, 16) = 16. Deeper pixels
// have none.
std::uint32_t ExpectedEntries(const LoadCase& c) {
  if (c.bitCount > 8) return 0;
  const std::uint32_t stated = c.clrUsed != 0 ? c.clrUsed : 1u << c.bitCount;
  return std::min(stated, static_cast<std::uint32_t>(c.palette.size()));
}

// The pixel rows of a generated file in bottom-up order, as the block must
// hold them.
Bytes BottomUpRows(const Bytes& file, const LoadCase& c) {
  // Rows are copied whole, padding included, since the block is compared byte for byte.
  const std::size_t rowBytes = DibRowBytes(static_cast<std::uint16_t>(c.width), c.bitCount);
  const std::size_t offBits = ReadU32(file, bmp::kBfOffBits);
  Bytes rows;
  const auto rowCount = static_cast<std::size_t>(c.rows);
  for (std::size_t r = 0; r < rowCount; ++r) {
    // A top-down file stores the top row first, so the order is turned round: of five rows, r = 0
    // takes stored row 4.
    const std::size_t stored = c.topDown ? rowCount - 1 - r : r;
    const auto at = file.begin() + static_cast<std::ptrdiff_t>(offBits + stored * rowBytes);
    rows.insert(rows.end(), at, at + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return rows;
}

class LoadsEveryForm : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadsEveryForm, WithItsPixelsAndGrayLevels) {
  const LoadCase& c = GetParam();
  const BmpPlan plan = PlanOf(c);
  const Bytes file = BuildBmp(plan);
  TestPlatform platform;
  BMPIMGINFO record;
  DibLoadState state;
  ASSERT_TRUE(LoadBytes(platform, file, record, state));
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(platform.openFiles(), 0u);

  const std::uint32_t entries = ExpectedEntries(c);
  // A 12-byte core header is widened to the 40-byte form in memory; other headers keep their size.
  const std::uint32_t held = c.headerSize == 12 ? 40 : c.headerSize;
  // Masks take 12 bytes of their own just after a 40-byte header. Longer headers have them inside,
  // so nothing is added there.
  const std::uint32_t masks = c.headerSize == 40 && c.compression == kBitFields ? 12 : 0;
  const std::uint32_t rowBytes = DibRowBytes(static_cast<std::uint16_t>(c.width), c.bitCount);
  const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(c.rows);
  EXPECT_EQ(record.Width, c.width);
  EXPECT_EQ(record.Height, c.rows);
  // An 8-bit gray file with a 40-byte header gives 40 + 0 + 4 * 256 = 1064, and one with 565 bit
  // fields gives 40 + 12 + 0 = 52.
  EXPECT_EQ(record.offBits, held + masks + 4 * entries);
  // The block ends in ten bytes beyond the pixel data.
  EXPECT_EQ(record.hInfo.size(), record.offBits + imageBytes + 10u);
  EXPECT_EQ(state.BMPWidth, c.width);
  EXPECT_EQ(state.BMPHeight, c.rows);
  EXPECT_EQ(state.BMPOffBits, record.offBits);

  // The held header says what the block holds.
  EXPECT_EQ(U32At(record, bmp::kBiSize), held);
  // Positive even for a file stored top-down, since the rows have been turned bottom-up and the
  // sign must agree with them.
  EXPECT_EQ(U32At(record, bmp::kBiHeight), static_cast<std::uint32_t>(c.rows));
  EXPECT_EQ(U32At(record, bmp::kBiSizeImage), imageBytes);
  EXPECT_EQ(U32At(record, bmp::kBiClrUsed), entries);
  // The offset worked out from the held header alone must agree with the one in the record, or
  // code that is given just the block would read pixels from the wrong place.
  EXPECT_EQ(DibPixelOffset(record.hInfo.data()), record.offBits);

  for (std::uint32_t i = 0; i < entries; ++i) {
    const Rgb& e = plan.palette[i];
    // Held entries are four bytes, blue first with a zero at the end, even where a core file
    // stores three.
    EXPECT_EQ(BlockBytes(record, held + 4 * i, 4), (Bytes{e.b, e.g, e.r, 0})) << "entry " << i;
  }
  EXPECT_EQ(BlockBytes(record, record.offBits, imageBytes), BottomUpRows(file, c));

  Bytes levels(std::size_t{record.Width} * record.Height);
  ASSERT_TRUE(GrayLevels(record, levels.data()));
  EXPECT_EQ(levels, ReferenceGrayLevels(plan));
  EXPECT_EQ(PixelsAreGrayLevels(record), c.inPlace);

  // The info block and the file header. Assigning an empty record has to release both.
  EXPECT_EQ(platform.liveBlocks(), 2u);
  record = BMPIMGINFO{};
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

// Passes an empty head, so the reader fetches the headers itself. The opened handle goes into the
// File that the reader is given.
DibReadResult OpenRows(TestPlatform& platform, const Bytes& file,
                       std::unique_ptr<BitmapRowReader>& reader) {
  platform.putFile("in.bmp", file);
  return BitmapRowReader::Open(platform, File(platform, platform.openFile("in.bmp", FileMode::Read)),
                               file.size(), {}, kDefaultMaxPixels, reader);
}

// The row reader gives every form the gray levels of the whole-image reader,
// in bands of any size, into rows of any stride, bottom row first.
TEST_P(LoadsEveryForm, AndReadsThemABandAtATime) {
  const LoadCase& c = GetParam();
  const BmpPlan plan = PlanOf(c);
  const Bytes expected = ReferenceGrayLevels(plan);
  const auto width = static_cast<std::size_t>(c.width);
  TestPlatform platform;
  std::unique_ptr<BitmapRowReader> reader;
  ASSERT_TRUE(OpenRows(platform, BuildBmp(plan), reader));
  ASSERT_EQ(reader->width(), c.width);
  ASSERT_EQ(reader->height(), c.rows);
  const std::size_t padded = DibRowBytes(reader->width(), 8);
  // Rows packed tightly, rows padded to four bytes, and a stride that is no natural row size. For
  // a width of 132 the first two are the same.
  for (const std::size_t stride : {width, padded, width + 5}) {
    for (const std::uint32_t band : {1u, 2u, static_cast<std::uint32_t>(c.rows)}) {
      SCOPED_TRACE("stride " + std::to_string(stride) + ", bands of " + std::to_string(band));
      Bytes rows(stride * reader->height());
      // The last band may be short: five rows in bands of two start at 0, 2 and 4, and the last
      // asks for one row. Each new stride or band size starts again at row 0, so the one reader
      // must also be able to go back.
      for (std::uint32_t first = 0; first < reader->height(); first += band)
        ASSERT_TRUE(reader->readRows(first, std::min(band, reader->height() - first),
                                     rows.data() + first * stride, stride));
      // Compares just the width of each row, as the bytes between width and stride are not levels.
      for (std::size_t r = 0; r < reader->height(); ++r)
        ASSERT_TRUE(std::equal(expected.begin() + std::ptrdiff_t(r * width),
                               expected.begin() + std::ptrdiff_t((r + 1) * width),
                               rows.begin() + std::ptrdiff_t(r * stride)))
            << "row " << r;
    }
  }
  EXPECT_EQ(reader->failure().fault, DibFault::None);
  // The platform is checked after the reader is destroyed, because until then it may hold its file
  // and buffers.
  reader.reset();
  EXPECT_EQ(platform.liveBlocks(), 0u);
  EXPECT_EQ(platform.openFiles(), 0u);
}

// The generator names each instance after its case, so a failure or a filter shows the form and
// not an index.
INSTANTIATE_TEST_SUITE_P(Bitmaps, LoadsEveryForm, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A sound 8-bit gray file, 130 x 5, that the hostile cases patch.
Bytes GrayFile(std::uint16_t bitCount = 8, std::uint32_t compression = 0) {
  // At 8 bits the rows are 132 bytes, so the file is 14 + 40 + 1024 + 5 * 132 = 1738 bytes long.
  // Expected values in the tests below depend on this size.
  BmpPlan plan;
  plan.width = 130;
  plan.rows = 5;
  plan.bitCount = bitCount;
  plan.compression = compression;
  // A full palette for the depth: 2, 16 or 256 entries. Deeper files get none.
  if (bitCount <= 8) plan.palette = GrayRamp(std::size_t{1} << bitCount);
  if (compression == kBitFields) plan.masks = {0xF800, 0x07E0, 0x001F};
  plan.pixels = TestPicture(plan);
  return BuildBmp(plan);
}

using Patch = std::function<void(Bytes&)>;

// The values are captured by copy, because the patch runs long after this call has returned.
Patch SetU32(std::size_t offset, std::uint32_t value) {
  return [=](Bytes& b) { PatchU32(b, offset, value); };
}
Patch SetU16(std::size_t offset, std::uint16_t value) {
  return [=](Bytes& b) { PatchU16(b, offset, value); };
}
// Lengths must not exceed the file, as resize would otherwise add zeros instead of cutting.
Patch CutTo(std::size_t length) {
  return [=](Bytes& b) { b.resize(length); };
}

// A sound base, the change that spoils it, and the refusal expected. The tests patch a copy of the
// base, and the reason must match the result's text to the letter.
struct HostileCase {
  const char* name;
  Bytes base;
  Patch patch;
  DibFault fault;
  const char* reason;  // the result's reason in words
};

// The bmp constants count from the start of the info header, while patches work on the whole file,
// so kInfoAt is added.
constexpr std::size_t kWidthAt = kInfoAt + bmp::kBiWidth;
constexpr std::size_t kHeightAt = kInfoAt + bmp::kBiHeight;
constexpr std::size_t kBitCountAt = kInfoAt + bmp::kBiBitCount;
constexpr std::size_t kCompressionAt = kInfoAt + bmp::kBiCompression;
constexpr std::size_t kClrUsedAt = kInfoAt + bmp::kBiClrUsed;
// The three masks follow the 40-byte header in the order red, green, blue, four bytes each: green
// lies at +4 and blue at +8.
constexpr std::size_t kMasksAt = kInfoAt + 40;

// Several cases sit on either side of a limit. 16384 x 16384 passes the pixel limit and is refused
// for its missing data, while one more row makes it too large. A clrUsed of 257, 17 or 3 is one
// above what 8, 4 or 1 bits can index.
std::vector<HostileCase> HostileCases() {
  const Bytes gray = GrayFile();
  const Bytes fields = GrayFile(16, kBitFields);
  // 1738, so the case that adds 10 has to name offset 1748 in its reason. A change to GrayFile's
  // size changes that text.
  const auto pastEnd = static_cast<std::uint32_t>(gray.size());
  return {
      {"empty_file", gray, CutTo(0), DibFault::FileTooShort, "file too short for a bitmap"},
      {"file_of_13_bytes", gray, CutTo(13), DibFault::FileTooShort, "file too short for a bitmap"},
      {"not_bm", gray, SetU16(0, 0x4142), DibFault::NotBmp, "not a BMP file"},
      {"cut_inside_header_size", gray, CutTo(16), DibFault::HeaderCutShort,
       "bitmap header cut short"},
      {"cut_inside_info_header", gray, CutTo(40), DibFault::HeaderCutShort,
       "bitmap header cut short"},
      {"cut_inside_masks", fields, CutTo(14 + 40 + 6), DibFault::HeaderCutShort,
       "bitmap header cut short"},
      {"header_size_0", gray, SetU32(kInfoAt, 0), DibFault::UnsupportedHeaderSize,
       "unsupported header size 0"},
      {"header_size_13", gray, SetU32(kInfoAt, 13), DibFault::UnsupportedHeaderSize,
       "unsupported header size 13"},
      {"header_size_41", gray, SetU32(kInfoAt, 41), DibFault::UnsupportedHeaderSize,
       "unsupported header size 41"},
      {"header_size_66", gray, SetU32(kInfoAt, 66), DibFault::UnsupportedHeaderSize,
       "unsupported header size 66"},
      {"width_0", gray, SetU32(kWidthAt, 0), DibFault::BadWidth, "width 0 outside 1 to 65535"},
      {"width_negative", gray, SetU32(kWidthAt, static_cast<std::uint32_t>(-130)),
       DibFault::BadWidth, "width -130 outside 1 to 65535"},
      {"width_65536", gray, SetU32(kWidthAt, 65536), DibFault::BadWidth,
       "width 65536 outside 1 to 65535"},
      {"height_0", gray, SetU32(kHeightAt, 0), DibFault::BadHeight,
       "height 0 outside 1 to 65535 rows"},
      {"height_minimum_integer", gray, SetU32(kHeightAt, 0x80000000u), DibFault::BadHeight,
       "height -2147483648 outside 1 to 65535 rows"},
      {"height_minus_65536", gray, SetU32(kHeightAt, static_cast<std::uint32_t>(-65536)),
       DibFault::BadHeight, "height -65536 outside 1 to 65535 rows"},
      {"huge_8bit_image_in_small_file",
       gray, [](Bytes& b) { PatchU32(b, kWidthAt, 16384); PatchU32(b, kHeightAt, 16384); },
       DibFault::PixelDataCutShort, "pixel data cut short"},
      {"more_pixels_than_the_limit",
       gray, [](Bytes& b) { PatchU32(b, kWidthAt, 16384); PatchU32(b, kHeightAt, 16385); },
       DibFault::ImageTooLarge, "image too large"},
      {"huge_32bit_image", gray,
       [](Bytes& b) {
         // 65535 x 65535 pixels of four bytes make 17,179,344,900 bytes, more than 32 bits can
         // hold, so a size computed in 32 bits would wrap to a smaller one.
         PatchU32(b, kWidthAt, 65535);
         PatchU32(b, kHeightAt, 65535);
         PatchU16(b, kBitCountAt, 32);
       },
       DibFault::ImageTooLarge, "image too large"},
      {"bit_depth_0", gray, SetU16(kBitCountAt, 0), DibFault::UnsupportedBitCount,
       "unsupported bit depth 0"},
      {"bit_depth_7", gray, SetU16(kBitCountAt, 7), DibFault::UnsupportedBitCount,
       "unsupported bit depth 7"},
      {"palette_257_entries_at_8_bits", gray, SetU32(kClrUsedAt, 257), DibFault::TooManyColours,
       "palette of 257 entries too large for the bit depth"},
      {"palette_17_entries_at_4_bits", GrayFile(4), SetU32(kClrUsedAt, 17),
       DibFault::TooManyColours, "palette of 17 entries too large for the bit depth"},
      {"palette_3_entries_at_1_bit", GrayFile(1), SetU32(kClrUsedAt, 3), DibFault::TooManyColours,
       "palette of 3 entries too large for the bit depth"},
      {"run_length_8", gray, SetU32(kCompressionAt, 1), DibFault::UnsupportedCompression,
       "unsupported compression 1 (run-length)"},
      {"run_length_4", GrayFile(4), SetU32(kCompressionAt, 2), DibFault::UnsupportedCompression,
       "unsupported compression 2 (run-length)"},
      {"embedded_jpeg", gray, SetU32(kCompressionAt, 4), DibFault::UnsupportedCompression,
       "unsupported compression 4 (embedded JPEG)"},
      {"embedded_png", gray, SetU32(kCompressionAt, 5), DibFault::UnsupportedCompression,
       "unsupported compression 5 (embedded PNG)"},
      {"bit_fields_at_8_bits", gray, SetU32(kCompressionAt, kBitFields),
       DibFault::UnsupportedCompression,
       "unsupported compression 3 (bit fields need 16 or 32 bits per pixel)"},
      {"overlapping_masks", fields, SetU32(kMasksAt + 4, 0x0FE0), DibFault::BadBitFields,
       "invalid bit-field masks"},
      {"mask_with_a_gap", fields, SetU32(kMasksAt, 0xD800), DibFault::BadBitFields,
       "invalid bit-field masks"},
      {"zero_mask", fields, SetU32(kMasksAt + 8, 0), DibFault::BadBitFields,
       "invalid bit-field masks"},
      {"mask_beyond_the_pixel", fields, SetU32(kMasksAt, 0x1F0000), DibFault::BadBitFields,
       "invalid bit-field masks"},
      {"pixels_inside_palette", gray, SetU32(bmp::kBfOffBits, 54), DibFault::PixelsInsideHeaders,
       "pixel data offset 54 inside the headers or palette"},
      {"pixels_inside_the_first_entry", gray, SetU32(bmp::kBfOffBits, 57),
       DibFault::PixelsInsideHeaders, "pixel data offset 57 inside the headers or palette"},
      {"pixels_inside_the_header", gray, SetU32(bmp::kBfOffBits, 30),
       DibFault::PixelsInsideHeaders, "pixel data offset 30 inside the headers or palette"},
      {"pixel_offset_past_end", gray, SetU32(bmp::kBfOffBits, pastEnd + 10),
       DibFault::PixelOffsetPastEnd, "pixel data offset 1748 past the end of the file"},
      {"palette_cut_short", gray, CutTo(14 + 40 + 100), DibFault::PaletteCutShort,
       "palette cut short"},
      {"pixel_data_cut_short", gray, CutTo(gray.size() - 1), DibFault::PixelDataCutShort,
       "pixel data cut short"},
      {"small_lying_size_image_on_short_data", gray,
       [](Bytes& b) {
         // Takes away one whole 132-byte row and then claims 100 bytes of image. The 528 bytes
         // left would satisfy that claim, so the refusal shows that the size computed from the
         // dimensions decides.
         b.resize(b.size() - 132);
         PatchU32(b, kInfoAt + bmp::kBiSizeImage, 100);
       },
       DibFault::PixelDataCutShort, "pixel data cut short"},
  };
}

TEST(ReadDibBitmapInfo, HostileFilesFailCleanly) {
  TestPlatform platform;
  BMPIMGINFO record;
  const Bytes sound = GrayFile();
  // One good load first, so that the record holds something that each failure below must leave
  // untouched.
  ASSERT_TRUE(LoadBytes(platform, sound, record));
  const void* heldBlock = record.hInfo.data();

  for (HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    Bytes file = c.base;
    c.patch(file);
    platform.messages.clear();
    const std::uint64_t allocationsBefore = platform.allocations;
    // Arbitrary marks, unlike any size in these files, that would show a state written before the
    // checks were done.
    DibLoadState state{7, 8, 9};

    const DibReadResult result = LoadBytes(platform, file, record, state);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.fault, c.fault) << result.text();
    EXPECT_EQ(result.text(), c.reason);
    EXPECT_TRUE(platform.messages.empty()) << "the reason is the caller's to show";
    // The platform is shared by all cases, so its counter is compared with the value before this
    // load and not with zero.
    EXPECT_EQ(platform.allocations, allocationsBefore) << "checked before any allocation";
    // The same address and the old dimensions: a refused file neither replaces nor frees the image
    // already loaded.
    EXPECT_EQ(record.hInfo.data(), heldBlock);
    EXPECT_EQ(record.Width, 130);
    EXPECT_EQ(record.Height, 5);
    EXPECT_EQ(record.offBits, 1064);
    EXPECT_EQ(state.BMPWidth, 7);
    EXPECT_EQ(state.BMPOffBits, 9);
    // These two belong to the sound image, so a refused load has added none and released none.
    EXPECT_EQ(platform.liveBlocks(), 2u);
    EXPECT_EQ(platform.openFiles(), 0u);
  }
}

// The row reader judges the headers as the whole-image reader does, whether
// it reads the head itself or is handed what its caller read, and leaves
// nothing open.
TEST(BitmapRowReader, RefusesHostileFilesForTheirReasons) {
  for (HostileCase& c : HostileCases()) {
    Bytes file = c.base;
    c.patch(file);
    // With false the reader is given an empty head and reads it from the file; with true it gets
    // the bytes below.
    for (const bool handed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (handed ? ", head handed over" : ""));
      TestPlatform platform;
      platform.putFile("in.bmp", file);
      // At most kBitmapHeadBytes, and fewer for a shorter file, so files cut inside the headers
      // hand over a head that is cut too.
      const Bytes head(file.begin(), file.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                                        file.size(), kBitmapHeadBytes)));
      std::unique_ptr<BitmapRowReader> reader;
      const DibReadResult result = BitmapRowReader::Open(
          platform, File(platform, platform.openFile("in.bmp", FileMode::Read)), file.size(),
          handed ? std::span<const std::uint8_t>(head) : std::span<const std::uint8_t>(),
          kDefaultMaxPixels, reader);
      EXPECT_EQ(result.fault, c.fault) << result.text();
      EXPECT_EQ(reader, nullptr);
      EXPECT_EQ(platform.openFiles(), 0u);
      EXPECT_EQ(platform.liveBlocks(), 0u);
    }
  }
}

// A file that shrinks once its headers are read fails the read that misses
// its rows, and says why.
TEST(BitmapRowReader, AShortReadOfRowsFailsWithItsReason) {
  for (const std::uint16_t bitCount : {std::uint16_t{8}, std::uint16_t{24}}) {
    SCOPED_TRACE(std::to_string(bitCount) + " bits");
    TestPlatform platform;
    std::unique_ptr<BitmapRowReader> reader;
    ASSERT_TRUE(OpenRows(platform, GrayFile(bitCount), reader));
    // Room for five rows of 130 levels at a stride of 132.
    Bytes rows(132 * 5);
    // The platform has counted the reads made on opening, so one more is the first read of pixel
    // rows.
    platform.shortReadAt = platform.reads + 1;
    EXPECT_FALSE(reader->readRows(0, 5, rows.data(), 132));
    EXPECT_EQ(reader->failure().fault, DibFault::PixelDataCutShort);
  }
}

// The second member is the number that some texts quote, here the header size. Faults whose text
// has no number leave it out.
TEST(ReadDibBitmapInfo, ReasonsReadAsPlainWords) {
  EXPECT_EQ((DibReadResult{DibFault::NotBmp}).text(), "not a BMP file");
  EXPECT_EQ((DibReadResult{DibFault::UnsupportedHeaderSize, 66}).text(),
            "unsupported header size 66");
  EXPECT_EQ((DibReadResult{DibFault::PixelDataCutShort}).text(), "pixel data cut short");
}

TEST(ReadDibBitmapInfo, SizeImageFieldIsNeverTrusted) {
  // Nothing, too little, and far too much. Added to 1064 and 10 in 32 bits, the last would wrap
  // round to 1058, a block too small for even the palette.
  for (const std::uint32_t claimed : {0u, 10u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(claimed);
    Bytes file = GrayFile();
    PatchU32(file, kInfoAt + bmp::kBiSizeImage, claimed);
    TestPlatform platform;
    BMPIMGINFO record;
    ASSERT_TRUE(LoadBytes(platform, file, record));
    // Computed from the dimensions: 130 pixels padded to 132 bytes, times five rows, is 660
    // whatever the file claims.
    EXPECT_EQ(U32At(record, bmp::kBiSizeImage), 132u * 5);
    EXPECT_EQ(record.hInfo.size(), 1064u + 132 * 5 + 10);
  }
}

// Deeper pixels carry their colour; a palette stored with them is only a
// display hint and is not held.
TEST(ReadDibBitmapInfo, DropsTheHintPaletteOfDeepPixels) {
  BmpPlan plan;
  plan.width = 131;
  plan.rows = 3;
  plan.bitCount = 24;
  plan.pixels = TestPicture(plan);
  plan.palette = ColourPalette(4);
  plan.clrUsed = 4;
  TestPlatform platform;
  BMPIMGINFO record;
  ASSERT_TRUE(LoadBytes(platform, BuildBmp(plan), record));
  // The 40-byte header alone: the four stored entries take no room in the block.
  EXPECT_EQ(record.offBits, 40);
  EXPECT_EQ(U32At(record, bmp::kBiClrUsed), 0u);
  // Cleared before the reference is computed, so that the expected levels come from the pixel
  // colours alone.
  plan.palette.clear();
  Bytes levels(131 * 3);
  ASSERT_TRUE(GrayLevels(record, levels.data()));
  EXPECT_EQ(levels, ReferenceGrayLevels(plan));
}

// A colour profile stored after the pixels is not carried along, so the held
// header must not point at it.
TEST(ReadDibBitmapInfo, DropsReferencesToProfileData) {
  BmpPlan plan;
  plan.width = 130;
  plan.rows = 2;
  plan.headerSize = 124;
  plan.palette = GrayRamp();
  plan.pixels = TestPicture(plan);
  Bytes file = BuildBmp(plan);
  PatchU32(file, kInfoAt + bmp::kBV5CSType, bmp::kProfileEmbedded);
  // Profile offsets count from the info header, so the 14 bytes of the file header are taken off.
  // The size is read before the profile is appended, so the offset names its first byte.
  PatchU32(file, kInfoAt + bmp::kBV5ProfileData, static_cast<std::uint32_t>(file.size()) - 14);
  PatchU32(file, kInfoAt + bmp::kBV5ProfileSize, 4);
  file.insert(file.end(), {1, 2, 3, 4});
  TestPlatform platform;
  BMPIMGINFO record;
  ASSERT_TRUE(LoadBytes(platform, file, record));
  // The embedded kind is replaced by plain sRGB, as a header that still announced a profile would
  // contradict the zeroed offset and size.
  EXPECT_EQ(U32At(record, bmp::kBV5CSType), bmp::kColourSpaceSrgb);
  EXPECT_EQ(U32At(record, bmp::kBV5ProfileData), 0u);
  EXPECT_EQ(U32At(record, bmp::kBV5ProfileSize), 0u);
  EXPECT_TRUE(PixelsAreGrayLevels(record));
}

// How this program sizes a palette (from biClrUsed, else the bit depth) and
// the pixel data when biSizeImage is 0, and where the pixels then lie.
TEST(ReadDibBitmapInfo, PaletteSizesAndComputedImageSize) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t clrUsed;
    std::int32_t width;
    // Where the pixels start in the held block, not in the file: 40 + 4 * 16 = 104 for 16 colours
    // and 40 + 4 * 256 = 1064 for 256.
    std::uint16_t offBits;
    // The held header names the count outright, even where the file left it at 0.
    std::uint32_t heldClrUsed;
  };
  const Case cases[] = {
      {"8 bits, all colours", 8, 0, 130, 1064, 256},
      {"8 bits, 16 colours", 8, 16, 130, 104, 16},
      {"24 bits, no palette", 24, 0, 130, 40, 0},
      {"4 bits, all colours", 4, 0, 130, 104, 16},
      {"8 bits, 301 wide", 8, 0, 301, 1064, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPlan plan;
    plan.width = c.width;
    plan.rows = 200;
    plan.bitCount = c.bitCount;
    plan.clrUsed = c.clrUsed;
    if (c.bitCount <= 8) plan.palette = GrayRamp(c.clrUsed != 0 ? c.clrUsed : 1u << c.bitCount);
    plan.pixels = TestPicture(plan);
    Bytes file = BuildBmp(plan);
    // Clears whatever the builder wrote, so the size must be worked out: at 4 bits, 130 pixels
    // take 65 bytes, padded to 68, times 200 rows.
    PatchU32(file, kInfoAt + bmp::kBiSizeImage, 0);

    TestPlatform platform;
    BMPIMGINFO record;
    ASSERT_TRUE(LoadBytes(platform, file, record));
    EXPECT_EQ(record.offBits, c.offBits);
    EXPECT_EQ(U32At(record, bmp::kBiClrUsed), c.heldClrUsed);
    EXPECT_EQ(U32At(record, bmp::kBiSizeImage), DibRowBytes(static_cast<std::uint16_t>(c.width), c.bitCount) * 200u);
  }
  // 301 bytes round up to the next multiple of four.
  EXPECT_EQ(DibRowBytes(301, 8), 304u);
}

// Works on bare headers, without a file. A table entry is three bytes after a core header and four
// after the others, so 256 colours take 768 or 1024 bytes. Bit fields after a 40-byte header have
// no colours but 12 bytes of masks, which a v4 header holds inside itself. A clrUsed of 0x10010
// counts as 16, its low 16 bits.
TEST(DibNumColors, CountsEntriesOfEveryHeaderForm) {
  struct Case {
    const char* name;
    std::uint32_t size;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t clrUsed;
    std::uint16_t colours;
    std::uint32_t tableBytes;
  };
  const Case cases[] = {
      {"core, 8 bits", 12, 8, 0, 0, 256, 768},   {"core, 4 bits", 12, 4, 0, 0, 16, 48},
      {"core, 24 bits", 12, 24, 0, 0, 0, 0},     {"info, 8 bits", 40, 8, 0, 0, 256, 1024},
      {"info, 16 used", 40, 8, 0, 16, 16, 64},   {"info, 1 bit", 40, 1, 0, 0, 2, 8},
      {"info, 24 bits", 40, 24, 0, 0, 0, 0},     {"used, low 16 bits", 40, 8, 0, 0x10010, 16, 64},
      {"info, bit fields", 40, 16, 3, 0, 0, 12}, {"v4, bit fields", 108, 32, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Large enough for the longest header form, with the fields not set below left at zero.
    std::array<std::uint8_t, 124> header{};
    bmp::PutU32(header.data(), c.size);
    // The core header is shorter and has its bit count at another offset, with no fields for
    // compression or used colours.
    if (c.size == 12) {
      bmp::PutU16(header.data() + bmp::kBcBitCount, c.bitCount);
    } else {
      bmp::PutU16(header.data() + bmp::kBiBitCount, c.bitCount);
      bmp::PutU32(header.data() + bmp::kBiCompression, c.compression);
      bmp::PutU32(header.data() + bmp::kBiClrUsed, c.clrUsed);
    }
    EXPECT_EQ(DibNumColors(header.data()), c.colours);
    EXPECT_EQ(PaletteSize(header.data()), c.tableBytes);
  }
}

// One allocation for the info block and one for the file header; the headers
// in one read, the pixels in one chunked read. (Every call failing in turn is swept with the other
// operations in tests/hardening.)
TEST(ReadDibBitmapInfo, TakesTwoBlocksAndReadsThePixelsInChunks) {
  BmpPlan plan;  // pixels of three chunked reads
  plan.width = 300;
  plan.rows = 250;
  // Top-down, so the reads are counted for the form whose rows also have to be turned round.
  plan.topDown = true;
  plan.palette = GrayRamp();
  plan.pixels = TestPicture(plan);
  TestPlatform platform;
  BMPIMGINFO record;
  ASSERT_TRUE(LoadBytes(platform, BuildBmp(plan), record));
  EXPECT_EQ(platform.allocations, 2u);
  EXPECT_EQ(platform.reads, 1u + 3) << "headers and palette at once, three pixel chunks";
  // A width of 300 is already a multiple of four, so the 75,000 pixel bytes contain no padding.
  EXPECT_EQ(record.hInfo.size(), 1064u + 300 * 250 + 10);
  EXPECT_EQ(platform.openFiles(), 0u);
}

// Seeded corruption of the headers of every form: each file either loads
// into a record whose gray levels and saved file can be had, or fails
// leaving nothing behind.
TEST(ReadDibBitmapInfo, CorruptedHeadersNeverEscapeTheirChecks) {
  // A fixed seed, with raw generator output reduced by remainder, makes the same files on every
  // run and with every standard library, so a trial named in a failure can be repeated.
  std::mt19937 random(20240607);
  int loaded = 0;
  for (const LoadCase& c : LoadCases()) {
    const Bytes sound = BuildBmp(PlanOf(c));
    // The file header, the info header and 12 bytes more, which reach the masks or the first
    // palette entries. Pixel bytes are left out, since changing them tests no check.
    const std::size_t headerEnd = std::min<std::size_t>(sound.size(), 14 + c.headerSize + 12);
    for (int trial = 0; trial < 200; ++trial) {
      Bytes file = sound;
      // One to four bytes are overwritten, in turn by trial number. A new value may equal the old
      // one, so some files stay sound.
      for (int flips = 1 + trial % 4; flips > 0; --flips)
        file[random() % headerEnd] = static_cast<std::uint8_t>(random());
      // Every fifth trial is also cut to a random length, from nothing up to the full size.
      if (trial % 5 == 0) file.resize(random() % (file.size() + 1));
      SCOPED_TRACE(std::string(c.name) + " trial " + std::to_string(trial));

      TestPlatform platform;
      BMPIMGINFO record;
      if (LoadBytes(platform, file, record)) {
        ++loaded;
        // Sized from the loaded record and not from the case, because a corrupted header may load
        // with other dimensions.
        Bytes levels(std::size_t{record.Width} * record.Height);
        EXPECT_TRUE(GrayLevels(record, levels.data()));
        EXPECT_TRUE(SaveDecompBMP(platform, "", "out.bmp", record));
      }
      // Releases a successful load as well, so that both outcomes must end with no live blocks.
      record = BMPIMGINFO{};
      EXPECT_EQ(platform.liveBlocks(), 0u);
      EXPECT_EQ(platform.openFiles(), 0u);
    }
  }
  // Of 23 forms with 200 trials each, more than 100 must load. Otherwise the checks on loaded
  // records could pass without having been run.
  EXPECT_GT(loaded, 100) << "some corruptions leave a readable file";
}

// Every real fingerprint loads as it is stored: its gray levels are its
// bytes, W to a row, without the row padding.
TEST(ReadDibBitmapInfo, SharedFingerprints) {
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVANE_FINGERPRINTS)) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++seen;
    const Bytes file = ReadDiskFile(entry.path().string());
    const auto width = static_cast<std::uint16_t>(ReadU32(file, kWidthAt));
    const auto height = static_cast<std::uint16_t>(ReadU32(file, kHeightAt));
    // Rounds the width up to a multiple of four, the length of a stored 8-bit row.
    const std::size_t stride = (width + 3u) & ~3u;

    TestPlatform platform;
    BMPIMGINFO record;
    ASSERT_TRUE(LoadBytes(platform, file, record));
    EXPECT_EQ(record.Width, width);
    EXPECT_EQ(record.Height, height);
    EXPECT_EQ(record.offBits, 1064);

    const auto plane = GrayLevelsInPlace(record);
    // The optional is empty when the stored bytes are not the levels, so it must be tested before
    // the stride is read through it.
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(plane->stride, stride);
    Bytes levels(std::size_t{width} * height);
    ASSERT_TRUE(GrayLevels(record, levels.data()));
    for (std::size_t r = 0; r < height; ++r) {
      // 1078 is the 14-byte file header plus 1064 for info header and palette. Rows step by the
      // padded stride in the file but by the bare width in the levels, and both run in stored
      // order.
      const auto row = file.begin() + static_cast<std::ptrdiff_t>(1078 + r * stride);
      ASSERT_TRUE(std::equal(row, row + width, levels.begin() + static_cast<std::ptrdiff_t>(r * width)))
          << "row " << r;
    }
  }
  // Without an exact count, an empty or incomplete folder would let the test pass with nothing
  // compared.
  EXPECT_EQ(seen, 6u);
}

}  // namespace
}  // namespace corvane
