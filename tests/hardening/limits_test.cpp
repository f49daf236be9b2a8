// Sizes a header claims are checked before memory is taken for them: against
// the pixel limit, and against the bytes the file really holds.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/format.h"
#include "driver/compressed.h"
#include "imagefile/dib.h"
#include "tests/hardening/largest_new.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

Bytes GrayBitmap(std::int32_t width, std::int32_t rows) {
  testing::BmpPlan plan;
  plan.width = width;
  plan.rows = rows;
  plan.palette = testing::GrayRamp();
  plan.pixels.assign(static_cast<std::size_t>(width * rows), 7);
  return testing::BuildBmp(plan);
}

TEST(PixelLimit, BitmapsAboveItAreRefusedBeforeAnyAllocation) {
  const Bytes file = GrayBitmap(200, 150);
  for (const std::uint64_t limit : {std::uint64_t{200 * 150 - 1}, std::uint64_t{200 * 150}}) {
    SCOPED_TRACE(limit);
    TestPlatform platform;
    platform.putFile("in.bmp", file);
    BMPIMGINFO record;
    DibLoadState state;
    const DibReadResult read = ReadDibBitmapInfo(
        platform, platform.openFile("in.bmp", FileMode::Read), record, state, limit);
    if (limit < 200 * 150) {
      EXPECT_EQ(read.fault, DibFault::ImageTooLarge);
      EXPECT_EQ(platform.allocations, 0u);
    } else {
      EXPECT_TRUE(read) << read.text();
    }
    EXPECT_EQ(platform.openFiles(), 0u);
  }
}

// A compressed file always holds its 1810 bytes of header and tables. One
// that claims the largest image the limit allows but holds fewer is cut
// short, and must not make the loader take the bitmap or the working block
// of that image first.
TEST(PixelLimit, ShortCompressedFilesClaimingHugeImagesTakeNoMemory) {
  Bytes header(kSofHeadBytes);
  StoreSofHead(MakeSofHead(16384, 16384), header.data());
  for (const std::size_t length : {std::size_t{14}, std::size_t{1000}, kFileOverheadBytes - 1}) {
    SCOPED_TRACE(length);
    Bytes file = header;
    file.resize(length, 0x55);

    TestPlatform platform;
    platform.maxAllocationSize = 1 << 20;
    GrayImage image;
    testing::ResetLargestNew();
    EXPECT_EQ(DecompressBytes(platform, file, image), CodecError::Truncated);
    EXPECT_LT(testing::LargestNew(), std::size_t{1} << 20) << "no output taken for the claimed size";

    platform.putFile("in.wav", file);
    BMPIMGINFO record;
    DibLoadState state;
    CodecState codec;
    const CompressedReadResult read =
        ReadCompressedInfo(platform, platform.openFile("in.wav", FileMode::Read), record, state, codec);
    EXPECT_EQ(read.error, CodecError::Truncated);
    EXPECT_TRUE(read.decoding) << "the decompressor's refusal, before any bitmap is made";
    EXPECT_EQ(platform.allocations, 0u);
    EXPECT_EQ(platform.liveBlocks(), 0u);
    EXPECT_EQ(platform.openFiles(), 0u);
  }
}

}  // namespace
}  // namespace corvane
