/*
 * Checks the codec from the bottom up: the byte layout of its sections, the level shift, the
 * workspace layout and size limits, then compression, decompression and the refusal of bad input.
 * The round trips code a synthetic card through a TestPlatform, decode the result and compare
 * pixels by PSNR, since the coding is lossy. Layout tests compare exact bytes instead, so a change
 * of field order or byte order fails there first. Several tests end by asking the platform for
 * live blocks, which must be zero after failures as well as successes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec/codec.h"
#include "codec/factor.h"
#include "codec/format.h"
#include "codec/groups.h"
#include "codec/level_shift.h"
#include "codec/workspace.h"
#include "coding/quantizer_design.h"
#include "tests/support/test_card.h"
#include "tests/support/test_platform.h"
#include "wavelet/blkcomp.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::Psnr;
using testing::TestCard;
using testing::TestPlatform;
using testing::ViewOf;

// One factor of each class: finest, the start factor, middling, coarsest.
constexpr std::int16_t kRates[] = {1, 15, 50, 100};

// Records the size of every section the compressor sends.
class RecordingSink : public ByteSink {
 public:
  // Accepts whatever it is given, so a compressor writing here never meets a failed write. Each
  // call adds one entry to sizes and appends its bytes to file, so the entries of sizes add up to
  // the length of file and give the offset of each section.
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
  // Width and height differ so that swapping them would show: the height 300 is 0x012C, stored as
  // 2C 01, and comes before the width 400, 0x0190, stored as 90 01.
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
  // A negative value checks the sign survives: -2 is 0xFFFE in 16 bits, so FE comes first, then
  // FF. The Q entries start at byte 4 and take 64 * 2 bytes, which puts the Z entries at 132 and
  // entry 5 at 132 + 10. The section ends at 132 + 128 = 260.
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
  // The table starts zeroed, so the values found in it below can only have come from the read.
  BlockTable blocks{};
  EXPECT_EQ(ReadQuantTable(bytes, quanta, blocks), 260u);
  EXPECT_EQ(blocks[0].Q, -2);
  EXPECT_EQ(blocks[63].Q, 30000);
  EXPECT_EQ(blocks[5].Z, 0x1234);

  HUFFMAN_DATA table;
  table.Dht = kDhtMarker;
  // The last count sits at the very end of the section: two marker bytes, then 2 * 254 bytes of
  // earlier counts, give offset 510 of 512.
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

  // The sum with 128 has to be formed wider than 16 bits before it is clamped: 32767 + 128 is
  // 32895, which would wrap to a negative number and come out black instead of 255. The values
  // -129, -128, 127 and 128 sit on either side of the two clamping limits.
  const std::int16_t rebuilt[] = {-130, 128, 127, -128, -129, 5, 32767, -32768};
  const std::uint8_t expected[] = {0, 255, 255, 0, 0, 133, 255, 0};
  std::uint8_t out[8];
  LevelShiftOut(rebuilt, 8, 1, out, 8);
  EXPECT_EQ(0, std::memcmp(out, expected, 8));
}

TEST(LevelShift, RowsFollowTheStride) {
  // Two rows of two pixels, held four bytes apart. The coefficients are packed without padding, so
  // index 2 is already the first pixel of the second row.
  const Bytes padded = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE};
  std::int16_t coefficients[4];
  LevelShiftIn({padded.data(), 4, 2, 2}, coefficients);
  EXPECT_EQ(coefficients[2], 3 - 128);
  // The 0xAA fill shows that the padding between output rows is left as it was.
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
  // With 262144 pixels, the coefficients take 524288 bytes and the working area starts 8 bytes
  // after them. It takes another 524288 bytes, and the symbols start 8 bytes after its end. Both
  // gaps are paid for by the symbol area, which is 16 bytes short of one byte per pixel, so that
  // the total stays at five bytes per pixel.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(work.working()) - base, 2 * 512 * 512 + 8);
  EXPECT_EQ(work.symbols().data() - base, 4 * 512 * 512 + 16);
  EXPECT_EQ(work.symbols().size(), 512u * 512 - 16);
  EXPECT_EQ(work.workingBytes().size(), 2u * 512 * 512);
  EXPECT_EQ(work.symbols().data() + work.symbols().size() - base, 5 * 512 * 512);
}

TEST(ImageSize, DomainIsCheckedBeforeAnyMemoryIsTaken) {
  EXPECT_EQ(CheckImageSize(130, 130), CodecError::None);
  EXPECT_EQ(CheckImageSize(129, 500), CodecError::ImageTooSmall);
  EXPECT_EQ(CheckImageSize(500, 0), CodecError::ImageTooSmall);
  // 65536 is one more than a 16-bit side can hold. The next case has sides that do fit but too
  // many pixels together, and the last exceeds an explicit limit by a single pixel.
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
  // The refusal must come before the workspace is allocated and before the header is sent, so the
  // caller's output stays empty.
  EXPECT_EQ(platform.allocations, 0u);
  EXPECT_TRUE(out.empty());
}

TEST(Compress, QualityOutsideTheFactorsRangeIsRefused) {
  TestPlatform platform;
  const Bytes pixels = TestCard(130, 130);
  std::vector<std::uint8_t> file;
  // NaN compares false with everything, so a check written as "below the minimum or above the
  // maximum" would let it through. The range test has to reject it too.
  for (const double quality : {0.0, -1.0, 0.009, 1.5, std::nan("")})
    EXPECT_EQ(CompressToBytes(platform, ViewOf(pixels, 130, 130), quality, file),
              CodecError::BadQuality);
}

TEST(Compress, FileIsHeaderTablesAndThreeGroups) {
  TestPlatform platform;
  CodecState state;
  RecordingSink sink;
  CodecRun run;
  const Bytes pixels = TestCard(400, 300);
  ASSERT_EQ(CompressImage(platform, state, ViewOf(pixels, 400, 300), 0.4, sink, &run),
            CodecError::None);
  ASSERT_EQ(sink.sizes.size(), 8u);
  EXPECT_EQ(sink.sizes[0], 14u);
  EXPECT_EQ(sink.sizes[1], 260u);
  // The sink receives the header, the quantizer table, then a count section and coded bytes for
  // each group, so the coded bytes are at indices 3, 5 and 7. The fixed part is 14 + 260 + 3 * 512
  // = 1810 bytes.
  const std::size_t l1 = sink.sizes[3], l2 = sink.sizes[5], l3 = sink.sizes[7];
  EXPECT_EQ(sink.file.size(), 1810 + l1 + l2 + l3);
  EXPECT_EQ(run.codedBytes, l1 + l2 + l3);
  EXPECT_EQ(run.groupBytes, (std::array<std::uint32_t, 3>{std::uint32_t(l1), std::uint32_t(l2),
                                                           std::uint32_t(l3)}));
  CodecRun decoded;
  Bytes image(400 * 300);
  // The contents begin after the 14-byte header, which is why the image size is passed separately.
  // No group length is passed either, so the decoder has to work each one out from the data.
  ASSERT_EQ(DecompressContents(platform, state, std::span(sink.file).subspan(14), 400, 300,
                               image.data(), 400, &decoded),
            CodecError::None);
  EXPECT_EQ(decoded.groupBytes, run.groupBytes) << "the decoder finds each group's end";

  const Bytes& f = sink.file;
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 14),
            (Bytes{0xA0, 0xFF, 0xA2, 0xFF, 0x0C, 0x00, 0x2C, 0x01, 0x90, 0x01, 0x80, 0x00, 0x01, 0x00}));
  // Each count section starts where the previous coded bytes end: 14 + 260 = 274, then 274 + 512 +
  // l1, then a further 512 + l2.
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
  const Bytes big = TestCard(300, 300), small = TestCard(200, 150);
  std::vector<std::uint8_t> first, second;
  VectorSink firstSink(first), secondSink(second);
  ASSERT_EQ(CompressImage(platform, state, ViewOf(big, 300, 300), 0.4, firstSink), CodecError::None);
  // The same state is used again for a smaller image, so any size or table left over from the
  // first call would spoil this file.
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
    const Bytes pixels = TestCard(w, h, w);
    // Starts above any PSNR these lossy files should reach and is reset for each size, so the
    // first factor passes and each coarser one must then score strictly lower. After the loop it
    // holds the score of the coarsest factor.
    double previous = 1000;
    for (const std::int16_t rate : kRates) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " rate " << rate);
      std::vector<std::uint8_t> file;
      ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, w, h), QualityForRate(rate), file),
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
  const Bytes pixels = TestCard(160, 140);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 160, 140), 0.4, file), CodecError::None);
  GrayImage expected;
  ASSERT_EQ(DecompressBytes(platform, file, expected), CodecError::None);

  // Room for the pixels and the file together, so either fits from the start of the buffer. Input
  // and output share that start, which works only if the decoder has finished with the contents
  // before it writes pixels over them.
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
  const Bytes pixels = TestCard(130, 130);
  std::vector<std::uint8_t> file;
  ASSERT_EQ(CompressToBytes(platform, ViewOf(pixels, 130, 130), QualityForRate(50), file),
            CodecError::None);
  // Covers the empty file, cuts inside the header and tables, cuts inside the coded bits, and a
  // file short of just its last byte.
  for (std::size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    // A heap copy of exactly `length` bytes, so any read past it is caught.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    GrayImage image;
    const CodecError error = DecompressBytes(platform, cut, image);
    EXPECT_TRUE(error == CodecError::Truncated || error == CodecError::Damaged)
        << CodecErrorText(error);
    // A refused file must not leave a partly decoded picture with the caller.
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
  // Writing the header again restores the marker spoiled above, leaving the width as the reason to
  // refuse. The rest of the file is still zeros, so the size must be judged before the tables.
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
  // Eight symbols per byte, so 2500 bytes of input expand to 20000 symbols. The limit must
  // therefore be checked against the decoded length, not the length of the input.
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
  const Bytes pixels = TestCard(256, 256);
  std::vector<std::int16_t> coefficients(256 * 256), scratch(256 * 256);
  LevelShiftIn(ViewOf(pixels, 256, 256), coefficients.data());
  CodecState state;
  // Transform and quantizer run first because CompressGroup works from the state they fill. The
  // finest factor keeps the most detail, so the group has plenty to code.
  ASSERT_EQ(WaveletTransToBlks(platform, coefficients.data(), state.Blocks, scratch.data(), 256, 256),
            kTransformDone);
  compute_quantizer(state.Blocks, state.quanta, QualityForRate(1));

  std::vector<std::uint8_t> working(2 * 256 * 256), symbols(64), tinyWorking(16);
  RecordingSink sink;
  std::uint32_t coded = 0;
  // Here the working area is full size and only the 64-byte symbol area is too small. The second
  // call shrinks the working area to 16 bytes as well.
  EXPECT_EQ(CompressGroup(platform, state, kBlockGroups[2], working, symbols, sink, coded),
            CodecError::GroupTooLarge);
  EXPECT_EQ(CompressGroup(platform, state, kBlockGroups[2], tinyWorking, symbols, sink, coded),
            CodecError::GroupTooLarge);
  // The count section precedes the coded bytes in the file, so the fit must be known before either
  // is sent. Otherwise the sink would be left with a table and no data.
  EXPECT_TRUE(sink.sizes.empty());
  EXPECT_EQ(coded, 0u);
}

}  // namespace
}  // namespace corvane
