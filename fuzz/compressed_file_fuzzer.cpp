// Arbitrary bytes opened as a compressed file, the way the program opens
// one: loaded into a gray bitmap and decompressed in place. A file either
// becomes a record that matches what the in-memory decoder makes of the same
// bytes, and saves as a bitmap that reads back the same, or is refused with
// its reason told in exactly one message, the record untouched and nothing
// left open or taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "codec/codec.h"
#include "driver/compressed.h"
#include "fuzz/fuzz_support.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/support/test_platform.h"

using namespace corvane;
using testing::TestPlatform;

namespace {

// The image the in-memory decoder makes of the same bytes.
GrayImage DecodedInMemory(std::span<const std::uint8_t> file) {
  TestPlatform platform;
  GrayImage image;
  FUZZ_CHECK(DecompressBytes(platform, file, image, {CodecEngine::Streamed, 1, fuzz::kMaxPixels}) ==
             CodecError::None);
  return image;
}

void CheckLoaded(TestPlatform& platform, std::span<const std::uint8_t> file,
                 const BMPIMGINFO& record) {
  const SOFHEAD head = LoadSofHead(file.data());
  FUZZ_CHECK(record.Width == head.X && record.Height == head.Y);
  FUZZ_CHECK(record.offBits == kGrayOffBits);
  FUZZ_CHECK(PixelsAreGrayLevels(record));
  FUZZ_CHECK(!platform.panels.empty());

  const GrayImage expected = DecodedInMemory(file);
  std::vector<std::uint8_t> levels(expected.pixels.size());
  FUZZ_CHECK(GrayLevels(record, levels.data()));
  FUZZ_CHECK(levels == expected.pixels);

  FUZZ_CHECK(SaveDecompBMP(platform, "in.wav", "out.bmp", record));
  BMPIMGINFO back;
  DibLoadState backState;
  FUZZ_CHECK(ReadDibBitmapInfo(platform, platform.openFile("out.bmp", FileMode::Read), back,
                               backState));
  std::vector<std::uint8_t> backLevels(levels.size());
  FUZZ_CHECK(GrayLevels(back, backLevels.data()));
  FUZZ_CHECK(backLevels == levels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TestPlatform platform;
  const std::span<const std::uint8_t> file(data, size);
  platform.putFile("in.wav", testing::Bytes(file.begin(), file.end()));
  {
    BMPIMGINFO record;
    DibLoadState state;
    CodecState codec;
    const CompressedReadResult read =
        ReadCompressedInfo(platform, platform.openFile("in.wav", FileMode::Read), record, state,
                           codec, {CodecEngine::Plain, 1, fuzz::kMaxPixels});
    FUZZ_CHECK(platform.openFiles() == 0);
    if (read) {
      FUZZ_CHECK(platform.messages.empty());
      CheckLoaded(platform, file, record);
    } else {
      FUZZ_CHECK(!record.hInfo && !record.hFileHeader);
      FUZZ_CHECK(platform.liveBlocks() == 0);
      FUZZ_CHECK(platform.panels.empty());
      // As the program opens it: the reason is told once.
      ShowCompressedReadFailure(platform, read);
      FUZZ_CHECK(platform.messages.size() == 1);
    }
  }
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(platform.openFiles() == 0);
  return 0;
}
