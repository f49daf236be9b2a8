/*
 * Checks the forward and inverse wavelet passes, which take an image apart into blocks within its
 * own area and put it together again. Single split and combine steps are compared coefficient by
 * coefficient with a plain reference that filters whole lines and transposes grids. Whole passes
 * are judged by round trips, by their block tables and by what they leave alone when they refuse.
 * Between the two passes the table is rebuilt by LayoutOf, because the forward pass leaves entries
 * 60 to 63 alone and the inverse wants them set.
 */
#include "wavelet/blkcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"
#include "wavelet/filter.h"

namespace corvane {
namespace {

using testing::TestPlatform;
using Coefficients = std::vector<std::int16_t>;

// An image in its coefficient area, with the working area beside it.
struct Image {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  Coefficients area;
  Coefficients working;

  // working takes its size from area, as pixels has been moved from by then; this relies on area
  // being declared first. A copied Image has an area of its own, so a table made for the original
  // doesn't describe the copy.
  Image(std::uint16_t w, std::uint16_t h, Coefficients pixels)
      : width(w), height(h), area(std::move(pixels)), working(area.size(), 0) {}
};

Image ConstantImage(std::uint16_t w, std::uint16_t h, std::int16_t value) {
  return Image(w, h, Coefficients(std::size_t{w} * h, value));
}

// Level-shifted pixels of random noise in -amplitude..amplitude - 1.
Image RandomImage(std::uint16_t w, std::uint16_t h, unsigned seed, int amplitude = 128) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pixel(-amplitude, amplitude - 1);
  Coefficients area(std::size_t{w} * h);
  for (auto& c : area) c = static_cast<std::int16_t>(pixel(random));
  return Image(w, h, std::move(area));
}

std::uint32_t Le32(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits. The bytes 0xA1, 0x01, 0, 0 give 161 + 256 = 417.
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

// The pixels of an 8-bit bitmap, level-shifted, in stored row order.
Image FingerprintImage(const std::string& name) {
  std::ifstream file(std::string(CORVANE_FINGERPRINTS) + "/" + name, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  // 1078 bytes are a 14-byte file header, a 40-byte info header and 256 palette entries of 4
  // bytes, so a file no longer than that has no pixels. EXPECT only records the failure; the early
  // return keeps the header reads below from running past a short or missing file.
  EXPECT_GT(bytes.size(), 1078u) << name;
  if (bytes.size() <= 1078) return Image(0, 0, {});
  const auto w = static_cast<std::uint16_t>(Le32(bytes, 18));
  const auto h = static_cast<std::uint16_t>(Le32(bytes, 22));
  // Bitmap rows are padded to a multiple of 4 bytes, so the step between rows can exceed the
  // width: 417 pixels take 420 bytes.
  const std::size_t stride = (std::size_t{w} + 3) & ~std::size_t{3};
  Coefficients area;
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t c = 0; c < w; ++c) {
      const auto pixel = static_cast<unsigned char>(bytes[Le32(bytes, 10) + r * stride + c]);
      area.push_back(static_cast<std::int16_t>(pixel - 128));
    }
  }
  return Image(w, h, std::move(area));
}

// The table points into image.area, so it holds only while that vector lives and isn't resized. It
// describes region 3's blocks too, which the table filled in by the forward pass does not.
BlockTable LayoutOf(Image& image) {
  BlockTable blocks{};
  blocks[0].blockbuf = image.area.data();
  blocks[0].width = image.width;
  blocks[0].height = image.height;
  ComputeBlkSizeAndAddr(blocks);
  return blocks;
}

std::int32_t Forward(Platform& platform, Image& image, BlockTable& blocks) {
  return WaveletTransToBlks(platform, image.area.data(), blocks, image.working.data(),
                            image.width, image.height);
}

std::int32_t Inverse(Platform& platform, Image& image, BlockTable& blocks) {
  return SynthesisWaveletTrans(platform, blocks, image.working.data(), image.width,
                               image.height);
}

int WorstDifference(const Coefficients& a, const Coefficients& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

std::size_t Area(std::uint16_t width, std::uint16_t height) {
  return std::size_t{width} * height;
}

bool SameLayout(const tBLOCK& a, const tBLOCK& b) {
  return a.blockbuf == b.blockbuf && a.width == b.width && a.height == b.height;
}

// A table whose every field is marked, to show what a pass leaves alone.
BlockTable MarkedTable() {
  BlockTable blocks{};
  // Static, so the address outlives the call and is the same each time. Two tables from
  // MarkedTable therefore compare equal, and a fresh one can show that a refused pass wrote
  // nothing.
  static std::int16_t mark = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    blocks[k].blockbuf = &mark;
    blocks[k].width = static_cast<std::uint16_t>(1000 + k);
    blocks[k].height = static_cast<std::uint16_t>(2000 + k);
    blocks[k].Q = static_cast<std::int16_t>(k);
    blocks[k].Z = static_cast<std::int16_t>(-static_cast<int>(k));
  }
  return blocks;
}

bool SameTable(const BlockTable& a, const BlockTable& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!SameLayout(a[k], b[k]) || a[k].Q != b[k].Q || a[k].Z != b[k].Z) return false;
  }
  return true;
}

TEST(LineBuffers, TakeSixTimesTheLongerSidePlusTenAndThirtyBytes) {
  struct Case {
    std::uint16_t W, H;
    std::uint32_t bytes;
  };
  // 500 x 500 takes 6 * 510 + 30 = 3090 bytes. From 10907 to 10908 the size goes from 65532 to
  // 65538, which a 16-bit size would wrap to 2.
  const Case cases[] = {
      {500, 500, 6 * 510 + 30},     {512, 480, 6 * 522 + 30},     {480, 512, 6 * 522 + 30},
      {130, 130, 6 * 140 + 30},     {10907, 130, 65532},          {10908, 130, 65538},
      {130, 65535, 6 * 65545 + 30}, {65535, 65535, 6 * 65545 + 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H);
    EXPECT_EQ(LineBufferBytes(c.W, c.H), c.bytes);
  }
}

// --- One split and one combination against a plain separable reference:
// every row through the filter bank, then every column, each band kept in an
// array of its own (and the reverse order for the combination). Rounding
// makes the order visible in every coefficient.

using Grid = std::vector<Coefficients>;  // rows of coefficients

std::int32_t Low(std::int32_t n) { return (n + 2) >> 1; }
std::int32_t High(std::int32_t n) { return (n - 1) >> 1; }

std::pair<Coefficients, Coefficients> AnalyseLine(const Coefficients& x) {
  const auto n = static_cast<std::int32_t>(x.size());
  Coefficients low(static_cast<std::size_t>(Low(n))), high(static_cast<std::size_t>(High(n)));
  Coefficients scratch(x.size() + 20);
  EXPECT_TRUE(VrekFilter(x.data(), low.data(), high.data(), scratch.data(), n, Low(n), High(n)));
  return {low, high};
}

Coefficients SynthesiseLine(const Coefficients& low, const Coefficients& high) {
  // The bands' lengths add up to the line's, so n needs no argument. Low(n) and High(n) match the
  // bands only if those have the sizes one split gives: 6 and 5 for 11, not 5 and 6.
  const auto n = static_cast<std::int32_t>(low.size() + high.size());
  Coefficients x(static_cast<std::size_t>(n)), scratch(high.size() + 11);
  EXPECT_TRUE(InvVrekFilter(low.data(), high.data(), x.data(), scratch.data(), Low(n), High(n),
                            n >> 1, (n + 1) % 2));
  return x;
}

Grid Transposed(const Grid& g) {
  Grid t(g.empty() ? 0 : g[0].size(), Coefficients(g.size()));
  for (std::size_t r = 0; r < g.size(); ++r) {
    for (std::size_t c = 0; c < g[r].size(); ++c) t[c][r] = g[r][c];
  }
  return t;
}

// Splits every line of g into the lines of a lowpass and a highpass grid.
std::pair<Grid, Grid> AnalyseLines(const Grid& g) {
  Grid low, high;
  for (const Coefficients& line : g) {
    auto [l, h] = AnalyseLine(line);
    low.push_back(l);
    high.push_back(h);
  }
  return {low, high};
}

Grid SynthesiseLines(const Grid& low, const Grid& high) {
  Grid g;
  for (std::size_t i = 0; i < low.size(); ++i) g.push_back(SynthesiseLine(low[i], high[i]));
  return g;
}

// Children 0 to 3 of a parent, each as rows.
std::array<Grid, 4> ReferenceSplit(const Grid& parent) {
  // The rows split first, then the columns of both halves, which transposing turns into lines.
  // Child 1 is highpass across and lowpass down, child 2 the other way round. A 10 x 10 parent
  // gives children of 6 x 6, 4 x 6, 6 x 4 and 4 x 4, width first.
  const auto [rowLow, rowHigh] = AnalyseLines(parent);
  const auto [low0, high0] = AnalyseLines(Transposed(rowLow));
  const auto [low1, high1] = AnalyseLines(Transposed(rowHigh));
  return {Transposed(low0), Transposed(low1), Transposed(high0), Transposed(high1)};
}

Grid ReferenceCombine(const std::array<Grid, 4>& children) {
  // Undoes ReferenceSplit from its end: children 0 and 2 hold the two bands of the same columns,
  // as do 1 and 3, so columns are joined first and rows last.
  const Grid rowLow = Transposed(SynthesiseLines(Transposed(children[0]), Transposed(children[2])));
  const Grid rowHigh = Transposed(SynthesiseLines(Transposed(children[1]), Transposed(children[3])));
  return SynthesiseLines(rowLow, rowHigh);
}

Grid RandomGrid(std::mt19937& random, std::int32_t width, std::int32_t height) {
  // The whole 16-bit range, far beyond level-shifted pixels, since the block steps must agree with
  // the reference on more than likely coefficients.
  std::uniform_int_distribution<int> value(-32768, 32767);
  Grid g(static_cast<std::size_t>(height), Coefficients(static_cast<std::size_t>(width)));
  for (auto& row : g) {
    for (auto& c : row) c = static_cast<std::int16_t>(value(random));
  }
  return g;
}

Grid GridOf(const tBLOCK& block) {
  Grid g;
  for (std::size_t r = 0; r < block.height; ++r) {
    const std::int16_t* row = block.blockbuf + r * block.width;
    g.emplace_back(row, row + block.width);
  }
  return g;
}

void Store(const Grid& g, std::int16_t* at) {
  // std::copy returns the end of what it wrote, which is where the next row starts, so the rows
  // come out packed as GridOf reads them.
  for (const Coefficients& row : g) at = std::copy(row.begin(), row.end(), at);
}

// Line buffers carved as a pass carves them, for blocks up to `side` long.
struct Lines {
  Coefficients storage;
  LineBuffers buffers;
  // The first buffer takes S coefficients, the next two S / 2 each and the last one the rest. For
  // side 21, S is 31 and the buffers start at 0, 31, 46 and 61 of 109. The pointers refer to
  // storage, so a copy of Lines would still use the original's.
  explicit Lines(std::size_t side) : storage(3 * (side + 10) + 16) {
    const std::size_t S = side + 10;
    buffers = {storage.data(), storage.data() + S, storage.data() + S + S / 2,
               storage.data() + S + 2 * (S / 2)};
  }
};

TEST(BlockSteps, SplitRowsFirstAndCombineColumnsFirst) {
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{10, 10}, {11, 10}, {10, 21},
                                                         {130, 131}, {67, 34}};
  std::mt19937 random(99);
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    const Grid parent = RandomGrid(random, w, h);
    Coefficients area(static_cast<std::size_t>(w * h)), working(area.size());
    Lines lines(static_cast<std::size_t>(std::max(w, h)));
    Store(parent, area.data());
    tBLOCK block;
    block.blockbuf = area.data();
    block.width = static_cast<std::uint16_t>(w);
    block.height = static_cast<std::uint16_t>(h);

    std::array<tBLOCK, 4> children{};
    Split4Blocks(block, children, working.data(), lines.buffers);
    const std::array<Grid, 4> expected = ReferenceSplit(parent);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(GridOf(children[c]), expected[c]) << "child " << c;

    // Arbitrary children, as dequantized data gives them.
    std::array<Grid, 4> arbitrary;
    for (std::size_t c = 0; c < 4; ++c) {
      arbitrary[c] = RandomGrid(random, children[c].width, children[c].height);
      Store(arbitrary[c], children[c].blockbuf);
    }
    // Afterwards children[0] describes the joined parent instead of child 0, with its start
    // unchanged. The arbitrary grids therefore had to be made from the children's sizes before
    // this call.
    Combine4Blocks(children, working.data(), lines.buffers);
    EXPECT_EQ(children[0].blockbuf, area.data());
    EXPECT_EQ(GridOf(children[0]), ReferenceCombine(arbitrary));
  }
}

// Widths depend on W only and heights on H only. Seventy consecutive sides
// along the smallest partner take every residue modulo 64, and with it every
// pattern of odd and even lengths down the five levels; a few larger sides
// follow.
TEST(ForwardPass, DescribesTheBlocksAsTheLayoutComputesThem) {
  std::vector<std::uint16_t> sides;
  for (std::uint16_t n = 130; n < 200; ++n) sides.push_back(n);
  sides.insert(sides.end(), {255, 256, 257, 511, 512, 513, 699, 700});
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;
  for (const std::uint16_t n : sides) {
    sizes.emplace_back(n, kMinImageSide);
    sizes.emplace_back(kMinImageSide, n);
  }
  for (const auto& [W, H] : sizes) {
    SCOPED_TRACE(::testing::Message() << W << " x " << H);
    TestPlatform platform;
    Image image = ConstantImage(W, H, 0);
    BlockTable blocks = MarkedTable();
    const BlockTable marked = blocks;
    ASSERT_EQ(Forward(platform, image, blocks), kTransformDone);
    const BlockTable expected = LayoutOf(image);
    // The pass fills in the 60 blocks it makes. The four entries after them describe parts of
    // region 3, which it doesn't split, so they must keep their marks.
    for (std::size_t k = 0; k < 60; ++k) ASSERT_TRUE(SameLayout(blocks[k], expected[k])) << k;
    for (std::size_t k = 60; k < 64; ++k) {
      ASSERT_TRUE(SameLayout(blocks[k], marked[k]) && blocks[k].Q == marked[k].Q) << k;
    }
  }
}

TEST(ForwardPass, LeavesRegionThreeWholeAfterBlock59) {
  Image image = RandomImage(512, 480, 11);
  // Keeps the original pixels for the single split below, as Forward overwrites image.area.
  Image split = image;
  TestPlatform platform;
  BlockTable blocks{};
  ASSERT_EQ(Forward(platform, image, blocks), kTransformDone);

  // One split of the image on its own gives region 3 as child 3.
  const std::uint32_t S = 522;
  Coefficients lines(3 * S + 15);
  const LineBuffers buffers{lines.data(), lines.data() + S, lines.data() + S + S / 2,
                            lines.data() + S + 2 * (S / 2)};
  tBLOCK whole;
  whole.blockbuf = split.area.data();
  whole.width = 512;
  whole.height = 480;
  std::array<tBLOCK, 4> children{};
  Split4Blocks(whole, children, split.working.data(), buffers);
  ASSERT_EQ(children[3].width, 255);
  ASSERT_EQ(children[3].height, 239);

  // Region 3 starts where block 59 ends. It holds 255 * 239 = 60945 of the 245760 coefficients, so
  // the offset is 184815, and everything from there to the end is compared.
  const std::int16_t* region3 = blocks[59].blockbuf + std::size_t{blocks[59].width} * blocks[59].height;
  const std::size_t offset = static_cast<std::size_t>(region3 - image.area.data());
  EXPECT_EQ(offset, static_cast<std::size_t>(children[3].blockbuf - split.area.data()));
  EXPECT_TRUE(std::equal(image.area.begin() + static_cast<std::ptrdiff_t>(offset), image.area.end(),
                         split.area.begin() + static_cast<std::ptrdiff_t>(offset)));
}

TEST(Transform, ConstantImagesGatherInBlockZeroAndComeBackExactly) {
  struct Case {
    std::int16_t value;
    std::int16_t blockZero;
  };
  // A constant has no detail, so the highpass bands are 0 and only the block that is lowpass at
  // every level keeps a value. Larger values grow about 32 times, as 127 to 4086, while 1 and -1
  // come out unchanged; the exact figures pin down the rounding on the way.
  const Case cases[] = {{127, 4086}, {-128, -4095}, {50, 1585}, {-77, -2471},
                        {1, 1},      {-1, -1},      {0, 0}};
  for (const auto& [W, H] : {std::pair<std::uint16_t, std::uint16_t>{130, 130}, {417, 389}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << W << " x " << H << " of " << c.value);
      TestPlatform platform;
      Image image = ConstantImage(W, H, c.value);
      BlockTable blocks{};
      ASSERT_EQ(Forward(platform, image, blocks), kTransformDone);
      const std::size_t blockZero = Area(blocks[0].width, blocks[0].height);
      const auto split = image.area.begin() + static_cast<std::ptrdiff_t>(blockZero);
      EXPECT_EQ(Coefficients(image.area.begin(), split), Coefficients(blockZero, c.blockZero));
      EXPECT_EQ(Coefficients(split, image.area.end()), Coefficients(image.area.size() - blockZero, 0))
          << "blocks 1 to 59 and region 3";

      // The forward pass left entries 60 to 63 as they were, here still in their initial state,
      // and the inverse refuses a table that doesn't match the layout there.
      blocks = LayoutOf(image);
      ASSERT_EQ(Inverse(platform, image, blocks), kTransformDone);
      EXPECT_EQ(image.area, Coefficients(image.area.size(), c.value));
    }
  }
}

// Takes the image by value, so the passes work on a private copy. A failing ASSERT leaves only
// this helper, and the caller goes on with its next image.
void ExpectRoundTrip(Image image, int bound) {
  const Coefficients original = image.area;
  TestPlatform platform;
  BlockTable blocks{};
  ASSERT_EQ(Forward(platform, image, blocks), kTransformDone);
  // Without this check, two passes that did nothing at all would also come back within the bound.
  ASSERT_NE(image.area, original);

  blocks = LayoutOf(image);
  ASSERT_EQ(Inverse(platform, image, blocks), kTransformDone);
  EXPECT_LE(WorstDifference(image.area, original), bound);
  // One line buffer per pass, given back.
  EXPECT_EQ(platform.allocations, 2u);
  EXPECT_EQ(platform.liveBlocks(), 0u);
  EXPECT_TRUE(platform.messages.empty());
}

// Each filtering is within +-2; the separable levels compound that to a few
// units.
constexpr int kRoundTripBound = 6;

// Noise of a quarter of the pixel range: the corner coefficients of the
// lowpass blocks sit on the mirror point at every level, which doubles the
// noise gain there, and full-range noise can drive them past 16 bits.
TEST(Transform, RandomImagesComeBackWithinASmallBound) {
  const std::pair<std::uint16_t, std::uint16_t> sizes[] = {
      {130, 130}, {131, 177}, {177, 389}, {417, 389}, {512, 480}, {256, 1031}};
  unsigned seed = 1;
  for (const auto& [W, H] : sizes) {
    SCOPED_TRACE(::testing::Message() << W << " x " << H);
    ExpectRoundTrip(RandomImage(W, H, seed++, 32), kRoundTripBound);
  }
}

TEST(Transform, FingerprintsComeBackWithinASmallBound) {
  for (const char* name : {"fvc2002_db1_101_1.bmp", "fvc2002_db2_101_1.bmp",
                           "fvc2004_db1_101_2.bmp", "neurotech_uareu_012_3_1.bmp"}) {
    SCOPED_TRACE(name);
    ExpectRoundTrip(FingerprintImage(name), kRoundTripBound);
  }
}

struct PassCase {
  const char* name;
  bool forward;
};
constexpr PassCase kPasses[] = {{"forward", true}, {"inverse", false}};

std::int32_t RunPass(const PassCase& pass, Platform& platform, Image& image, BlockTable& blocks) {
  return pass.forward ? Forward(platform, image, blocks) : Inverse(platform, image, blocks);
}

TEST(Transform, MissingLineBuffersShowMemoryErrorOnceAndChangeNothing) {
  for (const PassCase& pass : kPasses) {
    SCOPED_TRACE(pass.name);
    TestPlatform platform;
    // Makes the first allocation fail; each pass asks for just the one.
    platform.failAllocationAt = 1;
    Image image = RandomImage(300, 200, 5);
    // With numbers instead of zeros in the working area, a stray write shows in the comparison
    // even if it stores zeros.
    std::iota(image.working.begin(), image.working.end(), std::int16_t{0});
    const Image before = image;
    // The inverse checks its table before it asks for memory, so it needs a matching one to get as
    // far as the failing allocation. The forward pass doesn't depend on what the table held, so
    // there marks can show whether it was written.
    BlockTable blocks = pass.forward ? MarkedTable() : LayoutOf(image);
    const BlockTable tableBefore = blocks;

    EXPECT_EQ(RunPass(pass, platform, image, blocks), kTransformNoMemory);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "Memory Error!");
    EXPECT_EQ(platform.messages[0].title, "WAV Image Waring");
    EXPECT_EQ(image.area, before.area);
    EXPECT_EQ(image.working, before.working);
    EXPECT_TRUE(SameTable(blocks, tableBefore));
    EXPECT_EQ(platform.liveBlocks(), 0u);
  }
}

TEST(Transform, RefusesImagesBelow130SilentlyAndUntouched) {
  const std::pair<std::uint16_t, std::uint16_t> sizes[] = {
      {129, 130}, {130, 129}, {129, 129}, {1, 1}, {0, 0}, {65535, 129}, {9, 400}};
  for (const PassCase& pass : kPasses) {
    for (const auto& [W, H] : sizes) {
      SCOPED_TRACE(::testing::Message() << pass.name << " " << W << " x " << H);
      TestPlatform platform;
      // The extra coefficient keeps data() from being null at 0 x 0, so a refusal there isn't owed
      // to a missing buffer.
      Image image(W, H, Coefficients(std::size_t{W} * H + 1, 7));
      BlockTable blocks = MarkedTable();
      blocks[0].blockbuf = image.area.data();
      const BlockTable tableBefore = blocks;

      // One short side is enough: 65535 x 129 is refused just as 1 x 1 is. The refusal comes
      // before the line buffers are requested and, unlike a failed allocation, shows no message.
      EXPECT_EQ(RunPass(pass, platform, image, blocks), kTransformOutOfDomain);
      EXPECT_EQ(platform.allocations, 0u);
      EXPECT_TRUE(platform.messages.empty());
      EXPECT_EQ(image.area, Coefficients(image.area.size(), 7));
      EXPECT_EQ(image.working, Coefficients(image.working.size(), 0));
      EXPECT_TRUE(SameTable(blocks, tableBefore));
    }
  }
}

TEST(Transform, RefusesMissingBuffersAndATableOfAnotherSize) {
  TestPlatform platform;
  Image image = RandomImage(200, 150, 3);
  const Image before = image;
  BlockTable blocks = MarkedTable();
  EXPECT_EQ(WaveletTransToBlks(platform, nullptr, blocks, image.working.data(), 200, 150),
            kTransformOutOfDomain);
  EXPECT_EQ(WaveletTransToBlks(platform, image.area.data(), blocks, nullptr, 200, 150),
            kTransformOutOfDomain);
  EXPECT_TRUE(SameTable(blocks, MarkedTable()));

  blocks = LayoutOf(image);
  EXPECT_EQ(SynthesisWaveletTrans(platform, blocks, nullptr, 200, 150), kTransformOutOfDomain);
  // The table describes 200 x 150, not 199 x 150 or 200 x 151.
  EXPECT_EQ(SynthesisWaveletTrans(platform, blocks, image.working.data(), 199, 150),
            kTransformOutOfDomain);
  EXPECT_EQ(SynthesisWaveletTrans(platform, blocks, image.working.data(), 200, 151),
            kTransformOutOfDomain);
  BlockTable moved = blocks;
  // Block 60 belongs to region 3, which the forward pass doesn't describe, yet the inverse checks
  // its entry too: a start one coefficient off is enough to be refused.
  moved[60].blockbuf += 1;
  EXPECT_EQ(SynthesisWaveletTrans(platform, moved, image.working.data(), 200, 150),
            kTransformOutOfDomain);
  BlockTable unset{};
  EXPECT_EQ(SynthesisWaveletTrans(platform, unset, image.working.data(), 200, 150),
            kTransformOutOfDomain);

  EXPECT_TRUE(SameTable(blocks, LayoutOf(image)));
  EXPECT_EQ(image.area, before.area);
  EXPECT_EQ(image.working, before.working);
  EXPECT_EQ(platform.allocations, 0u);
  EXPECT_TRUE(platform.messages.empty());
}

}  // namespace
}  // namespace corvane
