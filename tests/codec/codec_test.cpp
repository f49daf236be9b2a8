#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codec/codec.h"
#include "codec/comp.h"
#include "codec/format.h"
#include "codec/groups.h"
#include "codec/level_shift.h"
#include "codec/workspace.h"
#include "coding/quantize.h"
#include "wavelet/blkcomp.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

// A fingerprint-like test card: ridges of varying direction over a gradient,
// with some noise, so every subband carries data.
Bytes Ridges(std::uint16_t width, std::uint16_t height, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  Bytes pixels(std::size_t{width} * height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const double angle = 0.002 * static_cast<double>(x * y);
      const double ridge = 60.0 * std::sin(0.45 * (static_cast<double>(x) * std::cos(angle) +
                                                   static_cast<double>(y) * std::sin(angle)));
      const double value = 128.0 + ridge + 0.1 * static_cast<double>(x) - 0.05 * static_cast<double>(y);
      pixels[y * width + x] =
          static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise(random), 0, 255));
    }
  return pixels;
}

GrayImageView ViewOf(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
  return {pixels.data(), width, width, height};
}

double Psnr(const Bytes& a, const Bytes& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    squared += d * d;
  }
  return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / squared);
}

double QualityOf(int rate) { return 1.0 / (rate / 10.0 + 1.0); }

// Records the size of every section the compressor sends.
class RecordingSink : public ByteSink {
 public:
  bool put(std::span<const std::uint8_t> bytes) override {
    sizes.push_back(bytes.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::size_t> sizes;
  Bytes file;
};

TEST(FileFormat, HeaderOfA400By300Image) {
  std::uint8_t bytes[kSofHeadBytes];
  StoreSofHead(MakeSofHead(400, 300), bytes);
  const std::uint8_t expected[] = {0xA0, 0xFF, 0xA2, 0xFF, 0x0C, 0x00, 0x2C,
                                   0x01, 0x90, 0x01, 0x80, 0x00, 0x01, 0x00};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
  const SOFHEAD back = LoadSofHead(bytes);
  EXPECT_EQ(back.X, 400);
  EXPECT_EQ(back.Y, 300);
  EXPECT_EQ(back.M, 128);
}

TEST(FileFormat, SectionsAreLittleEndianFieldByField) {
  QUANTUM_DATA quanta;
  quanta.Dqt = kDqtMarker;
  quanta.quantaQ[0] = -2;
  quanta.quantaQ[63] = 30000;
  quanta.quantaZ[5] = 0x1234;
  std::uint8_t bytes[kQuantSectionBytes];
  StoreQuantSection(quanta, bytes);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[4], 0xFE);
  EXPECT_EQ(bytes[5], 0xFF);
  EXPECT_EQ(bytes[132 + 10], 0x34);
  EXPECT_EQ(bytes[132 + 11], 0x12);
  BlockTable blocks{};
  EXPECT_EQ(ReadQuantTable(bytes, quanta, blocks), 260u);
  EXPECT_EQ(blocks[0].Q, -2);
  EXPECT_EQ(blocks[63].Q, 30000);
  EXPECT_EQ(blocks[5].Z, 0x1234);

  HUFFMAN_DATA table;
  table.Dht = kDhtMarker;
  table.count[254] = 0xBEEF;
  std::uint8_t counts[kCountSectionBytes];
  StoreCountSection(table, counts);
  EXPECT_EQ(counts[510], 0xEF);
  EXPECT_EQ(counts[511], 0xBE);
  HUFFMAN_DATA read;
  EXPECT_EQ(ReadHuffmanTable(counts, read), 512u);
  EXPECT_EQ(read.count, table.count);
}

TEST(LevelShift, PixelsAroundZeroAndClampedBack) {
  const Bytes pixels = {0, 127, 128, 255};
  std::int16_t coefficients[4];
  LevelShiftIn({pixels.data(), 4, 4, 1}, coefficients);
  EXPECT_EQ(coefficients[0], -128);
  EXPECT_EQ(coefficients[1], -1);
  EXPECT_EQ(coefficients[2], 0);
  EXPECT_EQ(coefficients[3], 127);

  const std::int16_t rebuilt[] = {-130, 128, 127, -128, -129, 5, 32767, -32768};
  const std::uint8_t expected[] = {0, 255, 255, 0, 0, 133, 255, 0};
  std::uint8_t out[8];
  LevelShiftOut(rebuilt, 8, 1, out, 8);
  EXPECT_EQ(0, std::memcmp(out, expected, 8));
}

TEST(LevelShift, RowsFollowTheStride) {
  const Bytes padded = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE};
  std::int16_t coefficients[4];
  LevelShiftIn({padded.data(), 4, 2, 2}, coefficients);
  EXPECT_EQ(coefficients[2], 3 - 128);
  Bytes out(8, 0xAA);
  LevelShiftOut(coefficients, 2, 2, out.data(), 4);
  EXPECT_EQ(out, (Bytes{1, 2, 0xAA, 0xAA, 3, 4, 0xAA, 0xAA}));
}

TEST(Workspace, FiveBytesPerPixelWithTheSymbolAreaLast) {
  TestPlatform platform;
  const Workspace work(platform, 512 * 512);
  ASSERT_TRUE(work);
  EXPECT_EQ(Workspace::BytesFor(512 * 512), 5u * 512 * 512);
  const auto* base = reinterpret_cast<const std::uint8_t*>(work.coefficients());
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(work.working()) - base, 2 * 512 * 512 + 8);
  EXPECT_EQ(work.symbols().data() - base, 4 * 512 * 512 + 16);
  EXPECT_EQ(work.symbols().size(), 512u * 512 - 16);
  EXPECT_EQ(work.workingBytes().size(), 2u * 512 * 512);
  EXPECT_EQ(work.symbols().data() + work.symbols().size() - base, 5 * 512 * 512);
}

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
  for (const DispInfoCase& c : cases) {
    SCOPED_TRACE(c.sizes);
    TestPlatform platform;
    platform.clockNow = 4000000000u + c.elapsedMs;  // differences survive the wrap
    DispInfo(platform, 4000000000u, c.imgSize, c.compSize);
    EXPECT_EQ(platform.panels[Panel::Time], c.time);
    EXPECT_EQ(platform.panels[Panel::File], c.sizes);
  }
}

TEST(ImageSize, DomainIsCheckedBeforeAnyMemoryIsTaken) {
  EXPECT_EQ(CheckImageSize(130, 130), CodecError::None);
  EXPECT_EQ(CheckImageSize(129, 500), CodecError::ImageTooSmall);
  EXPECT_EQ(CheckImageSize(500, 0), CodecError::ImageTooSmall);
  EXPECT_EQ(CheckImageSize(65536, 200), CodecError::ImageTooLarge);
  EXPECT_EQ(CheckImageSize(65535, 65535), CodecError::ImageTooLarge);
  EXPECT_EQ(CheckImageSize(1000, 1000, 999999), CodecError::ImageTooLarge);

  TestPlatform platform;
  CodecState state;
  std::vector<std::uint8_t> out;
  VectorSink sink(out);
  const Bytes pixels(129 * 200);
  EXPECT_EQ(CompressImage(platform, state, {pixels.data(), 129, 129, 200}, 0.4, sink),
            CodecError::ImageTooSmall);
  EXPECT_EQ(platform.allocations, 0u);
  EXPECT_TRUE(out.empty());
}

TEST(Compress, QualityOutsideTheFactorsRangeIsRefused) {
  TestPlatform platform;
  const Bytes pixels = Ridges(130, 130);
  std::vector<std::uint8_t> file;
  for (const double quality : {0.0, -1.0, 0.009, 1.5, std::nan("")})
    EXPECT_EQ(CompressToBytes(platform, ViewOf(pixels, 130, 130), quality, file),
              CodecError::BadQuality);
}

TEST(Compress, FileIsHeaderTablesAndThreeGroups) {
  TestPlatform platform;
  CodecState state;
  RecordingSink sink;
  CodecRun run;
  const Bytes pixels = Ridges(400, 300);
  ASSERT_EQ(CompressImage(platform, state, ViewOf(pixels, 400, 300), 0.4, sink, &run),
            CodecError::None);
  ASSERT_EQ(sink.sizes.size(), 8u);
  EXPECT_EQ(sink.sizes[0], 14u);
  EXPECT_EQ(sink.sizes[1], 260u);
  const std::size_t l1 = sink.sizes[3], l2 = sink.sizes[5], l3 = sink.sizes[7];
  EXPECT_EQ(sink.file.size(), 1810 + l1 + l2 + l3);
  EXPECT_EQ(run.codedBytes, l1 + l2 + l3);
  EXPECT_EQ(run.groupBytes, (std::array<std::uint32_t, 3>{std::uint32_t(l1), std::uint32_t(l2),
                                                           std::uint32_t(l3)}));
  CodecRun decoded;
  Bytes image(400 * 300);
  ASSERT_EQ(DecompressContents(platform, state, std::span(sink.file).subspan(14), 400, 300,
                               image.data(), 400, &decoded),
            CodecError::None);
  EXPECT_EQ(decoded.groupBytes, run.groupBytes) << "the decoder finds each group's end";

  const Bytes& f = sink.file;
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 14),
            (Bytes{0xA0, 0xFF, 0xA2, 0xFF, 0x0C, 0x00, 0x2C, 0x01, 0x90, 0x01, 0x80, 0x00, 0x01, 0x00}));
  for (const std::size_t at : {std::size_t{274}, 786 + l1, 1298 + l1 + l2}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(f[at], 0xA6);
    EXPECT_EQ(f[at + 1], 0xFF);
    EXPECT_EQ(f[at + 2], 0x00) << "count element 0 is always 0";
    EXPECT_EQ(f[at + 3], 0x00);
  }
  EXPECT_EQ(f[14], 0xA5);
  EXPECT_EQ(f[15], 0xFF);
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST(Compress, EachCallCodesItsOwnImageSize) {
  TestPlatform platform;
  CodecState state;
  const Bytes big = Ridges(300, 300), small = Ridges(200, 150);
  std::vector<std::uint8_t> first, second;
  VectorSink firstSink(first), secondSink(second);
  ASSERT_EQ(CompressImage(platform, state, ViewOf(big, 300, 300), 0.4, firstSink), CodecError::None);
  ASSERT_EQ(CompressImage(platform, state, ViewOf(small, 200, 150), 0.4, secondSink),
            CodecError::None);
  const SOFHEAD head = LoadSofHead(second.data());
  EXPECT_EQ(head.X, 200);
  EXPECT_EQ(head.Y, 150);
  GrayImage image;
  ASSERT_EQ(DecompressBytes(platform, second, image), CodecError::None);
  EXPECT_GT(Psnr(small, image.pixels), 18.0);
}

TEST(RoundTrip, OddSizesAndStridesDecodeAtEveryFactorClass) {
  TestPlatform platform;
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{130, 130}, {131, 257}, {326, 357}}) {
    const Bytes pixels = Ridges(w, h, w);
    double previous = 1000;
    for (const int rate : {1, 15, 50, 100}) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " rate " << rate);
      std::vector<std::uint8_t> file;
      ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, w, h), QualityOf(rate), file),
                CodecError::None);
      GrayImage image;
      ASSERT_EQ(DecompressBytes(platform, file, image), CodecError::None);
      ASSERT_EQ(image.width, w);
      ASSERT_EQ(image.height, h);
      const double psnr = Psnr(pixels, image.pixels);
      EXPECT_LT(psnr, previous);
      previous = psnr;
    }
    EXPECT_GT(previous, 12.0) << "even the coarsest factor keeps the picture";
  }
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST(Decompress, PixelsMayOverwriteTheContentsInPlace) {
  TestPlatform platform;
  const Bytes pixels = Ridges(160, 140);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 160, 140), 0.4, file), CodecError::None);
  GrayImage expected;
  ASSERT_EQ(DecompressBytes(platform, file, expected), CodecError::None);

  Bytes room(std::size_t{160} * 140 + file.size());
  std::copy(file.begin() + 14, file.end(), room.begin());
  CodecState state;
  ASSERT_EQ(DecompressContents(platform, state, {room.data(), file.size() - 14}, 160, 140,
                               room.data(), 160),
            CodecError::None);
  EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), room.begin()));
}

TEST(Decompress, EveryTruncationIsRefused) {
  TestPlatform platform;
  const Bytes pixels = Ridges(130, 130);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 130, 130), QualityOf(50), file),
            CodecError::None);
  for (std::size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    // A heap copy of exactly `length` bytes, so any read past it is caught.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    GrayImage image;
    const CodecError error = DecompressBytes(platform, cut, image);
    EXPECT_TRUE(error == CodecError::Truncated || error == CodecError::Damaged)
        << CodecErrorText(error);
    EXPECT_TRUE(image.pixels.empty());
  }
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST(Decompress, WrongMarkerIsNotACompressedFile) {
  TestPlatform platform;
  std::vector<std::uint8_t> file(2000, 0);
  StoreSofHead(MakeSofHead(200, 200), file.data());
  file[0] = 'B';
  GrayImage image;
  EXPECT_EQ(DecompressBytes(platform, file, image), CodecError::NotCompressed);
  StoreSofHead(MakeSofHead(129, 200), file.data());
  EXPECT_EQ(DecompressBytes(platform, file, image), CodecError::ImageTooSmall);
}

// A group whose stream decodes to more symbols than the symbol area holds:
// symbol 1 (a run of one) counted 20000 times codes as a single 1 bit, the end
// symbol as 0, so 20000 one bits decode to a 20000-byte stream for a
// 130 x 130 image whose symbol area has 16884 bytes.
TEST(Decompress, AStreamLargerThanTheSymbolAreaIsRefused) {
  std::vector<std::uint8_t> contents(kQuantSectionBytes, 0);
  HUFFMAN_DATA table;
  table.count[1] = 20000;
  std::uint8_t section[kCountSectionBytes];
  StoreCountSection(table, section);
  contents.insert(contents.end(), section, section + sizeof section);
  contents.insert(contents.end(), 20000 / 8, 0xFF);
  contents.push_back(0x00);  // the end symbol

  TestPlatform platform;
  CodecState state;
  Bytes pixels(130 * 130);
  EXPECT_EQ(DecompressContents(platform, state, contents, 130, 130, pixels.data(), 130),
            CodecError::Damaged);
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST(CompressGroup, CodedBytesThatDoNotFitAreRefused) {
  TestPlatform platform;
  const Bytes pixels = Ridges(256, 256);
  std::vector<std::int16_t> coefficients(256 * 256), scratch(256 * 256);
  LevelShiftIn(ViewOf(pixels, 256, 256), coefficients.data());
  CodecState state;
  ASSERT_EQ(WaveletTransToBlks(platform, coefficients.data(), state.Blocks, scratch.data(), 256, 256),
            kTransformDone);
  compute_quantizer(state.Blocks, state.quanta, QualityOf(1));

  std::vector<std::uint8_t> working(2 * 256 * 256), symbols(64), tinyWorking(16);
  RecordingSink sink;
  std::uint32_t coded = 0;
  EXPECT_EQ(CompressGroup(platform, state, kBlockGroups[2], working, symbols, sink, coded),
            CodecError::GroupTooLarge);
  EXPECT_EQ(CompressGroup(platform, state, kBlockGroups[2], tinyWorking, symbols, sink, coded),
            CodecError::GroupTooLarge);
  EXPECT_TRUE(sink.sizes.empty());
  EXPECT_EQ(coded, 0u);
}

class CompressToFile : public ::testing::Test {
 protected:
  void SetUp() override { platform.addFolder("/out"); }

  CodecError Run() {
    CodecState state;
    return CompressImageToFile(platform, state, ViewOf(pixels, 200, 180), 0.4, target);
  }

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
  const Bytes pixels = Ridges(200, 180);
  const std::string target = "/out/B.WAV";
  const Bytes previous = {1, 2, 3};
};

TEST_F(CompressToFile, WritesTheFileAndTheStatusReport) {
  platform.putFile(target, previous);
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
  EXPECT_EQ(sizes.rfind("File Size = 36000, Com File Size = " +
                            std::to_string(inMemory.size() - 1810) + ", Comp. Ratio = ", 0),
            0u)
      << sizes;
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(CompressToFile, NoWorkingMemory) {
  platform.putFile(target, previous);
  platform.failAllocationAt = 1;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

TEST_F(CompressToFile, NoMemoryForTheTransformIsReportedOnce) {
  platform.putFile(target, previous);
  platform.failAllocationAt = 2;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

TEST_F(CompressToFile, NoMemoryForTheCoder) {
  platform.putFile(target, previous);
  platform.failAllocationAt = 3;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Memory Error!");
}

TEST_F(CompressToFile, TargetThatCannotBeCreated) {
  platform.putFile(target, previous);
  platform.failOpenAt = 1;
  EXPECT_NE(Run(), CodecError::None);
  ExpectFailedCleanly("Can not open targetfile!");
}

TEST_F(CompressToFile, ShortWriteAtEveryWriteLeavesNothingBehind) {
  platform.putFile(target, previous);
  ASSERT_EQ(Run(), CodecError::None);
  const std::uint64_t writes = platform.writes;
  ASSERT_GE(writes, 8u);
  for (std::uint64_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE(k);
    platform = TestPlatform();
    platform.addFolder("/out");
    platform.putFile(target, previous);
    platform.shortWriteAt = k;
    EXPECT_NE(Run(), CodecError::None);
    ExpectFailedCleanly(" Compress error!");
  }
}

TEST_F(CompressToFile, ImagesOutsideTheDomainAreRefusedWithAClearMessage) {
  CodecState state;
  EXPECT_EQ(CompressImageToFile(platform, state, {pixels.data(), 129, 129, 180}, 0.4, target),
            CodecError::ImageTooSmall);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "The image must be at least 130 x 130 pixels!");
  EXPECT_EQ(platform.allocations, 0u);
  EXPECT_TRUE(platform.fileNames().empty());
}

TEST(DecompressInPlace, FailuresShowTheirMessageAndNoStatus) {
  TestPlatform platform;
  const Bytes pixels = Ridges(150, 150);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 150, 150), 0.4, file), CodecError::None);
  const std::span<const std::uint8_t> contents(file.data() + 14, file.size() - 14);
  Bytes out(150 * 150, 0x5A);

  struct Case { std::uint64_t failAllocation; std::size_t cut; const char* message; };
  // Allocations: the working block, the decoder of each group, the transform.
  for (const Case c : {Case{1, 0, "Memory Error!"}, Case{2, 0, "Memory Error!"},
                       Case{5, 0, "Memory Error!"}, Case{0, 100, "Decompress Error!"}}) {
    SCOPED_TRACE(c.message);
    TestPlatform faulty;
    faulty.failAllocationAt = c.failAllocation;
    CodecState state;
    EXPECT_NE(DecompressImageInPlace(faulty, state, contents.first(contents.size() - c.cut), 150,
                                     150, out.data(), 150),
              CodecError::None);
    ASSERT_EQ(faulty.messages.size(), 1u);
    EXPECT_EQ(faulty.messages[0].text, c.message);
    EXPECT_TRUE(faulty.panels.empty());
    EXPECT_EQ(out, Bytes(150 * 150, 0x5A)) << "nothing written on failure";
    EXPECT_EQ(faulty.liveBlocks(), 0u);
  }

  CodecState state;
  platform.clockStep = 1239;
  ASSERT_EQ(DecompressImageInPlace(platform, state, contents, 150, 150, out.data(), 150),
            CodecError::None);
  EXPECT_EQ(platform.panels[Panel::Time], "Time=123/100 sec");
  EXPECT_EQ(platform.panels[Panel::File].rfind("File Size = 22500, Com File Size = " +
                                                   std::to_string(file.size() - 1810),
                                               0),
            0u);
}

}  // namespace
}  // namespace corvane
