// Arbitrary bytes opened as a bitmap file. A file is either refused, with a
// reason the program tells in one message and nothing left open or taken, or
// becomes a record that every later step can use: its gray levels can be
// read, it saves as a bitmap that reads back to the same levels, and (some of
// them) it compresses, or fails to with one message and no file. The reader
// of rows a band at a time gives the same verdict and the same levels. What
// becomes of compressed files is the round-trip target's concern.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/factor.h"
#include "driver/comp.h"
#include "driver/failure_messages.h"
#include "fuzz/fuzz_support.h"
#include "imagefile/bitmap_rows.h"
#include "imagefile/dib.h"
#include "imagefile/dib_view.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "tests/support/test_platform.h"

using namespace corvane;
using testing::TestPlatform;

namespace {

// Bigger images add time, not coverage.
constexpr std::uint64_t kMaxCompressedPixels = 200 * 200;

std::vector<std::uint8_t> GrayOf(const BMPIMGINFO& record) {
  std::vector<std::uint8_t> levels(std::size_t{record.Width} * record.Height);
  FUZZ_CHECK(GrayLevels(record, levels.data()));
  return levels;
}

void CheckSavesAndReadsBack(TestPlatform& platform, const BMPIMGINFO& record,
                            const std::vector<std::uint8_t>& levels) {
  FUZZ_CHECK(SaveDecompBMP(platform, "in.bmp", "out.bmp", record));
  BMPIMGINFO back;
  DibLoadState state;
  FUZZ_CHECK(ReadDibBitmapInfo(platform, platform.openFile("out.bmp", FileMode::Read), back,
                               state, fuzz::kMaxPixels));
  FUZZ_CHECK(back.Width == record.Width && back.Height == record.Height);
  FUZZ_CHECK(GrayOf(back) == levels);
}

// Compression costs a whole transform, which the round-trip target fuzzes;
// here what matters is the record it starts from, so one input in eight,
// picked by its length, is enough.
void CheckCompresses(TestPlatform& platform, const BMPIMGINFO& record, std::size_t inputSize) {
  const std::uint64_t pixels = std::uint64_t{record.Width} * record.Height;
  if (pixels > kMaxCompressedPixels || inputSize % 8 != 0) return;
  const std::size_t messagesBefore = platform.messages.size();
  CodecState codec;
  const bool done = BMPCompress(platform, codec, record, QualityForRate(kStartRate), "out.wav",
                                {CodecEngine::Plain, 1, fuzz::kMaxPixels}) == kCodecDone;
  const auto file = platform.fileContents("out.wav");
  if (!done) {
    FUZZ_CHECK(!file.has_value());
    FUZZ_CHECK(platform.messages.size() == messagesBefore + 1);
    return;
  }
  FUZZ_CHECK(file.has_value());
  SOFHEAD head{};
  FUZZ_CHECK(ReadFileHeader(*file, head, fuzz::kMaxPixels) == CodecError::None);
  FUZZ_CHECK(head.X == record.Width && head.Y == record.Height);
}

// The file once more through the row reader, in bands of a few rows.
void CheckRowReaderAgrees(TestPlatform& platform, std::size_t size, const DibReadResult& whole,
                          const std::vector<std::uint8_t>* levels) {
  std::unique_ptr<BitmapRowReader> reader;
  const DibReadResult read = BitmapRowReader::Open(
      platform, File(platform, platform.openFile("in.bmp", FileMode::Read)), size, {},
      fuzz::kMaxPixels, reader);
  FUZZ_CHECK(read.fault == whole.fault);
  if (!read) return;
  const std::size_t width = reader->width();
  std::vector<std::uint8_t> rows(width * reader->height());
  for (std::uint32_t first = 0; first < reader->height(); first += 7) {
    const std::uint32_t count = std::min<std::uint32_t>(7, reader->height() - first);
    FUZZ_CHECK(reader->readRows(first, count, rows.data() + first * width, width));
  }
  FUZZ_CHECK(rows == *levels);
}

void CheckRecord(TestPlatform& platform, const BMPIMGINFO& record, const DibLoadState& state,
                 std::size_t inputSize) {
  FUZZ_CHECK(state.BMPWidth == record.Width && state.BMPHeight == record.Height);
  FUZZ_CHECK(state.BMPOffBits == record.offBits);
  FUZZ_CHECK(record.hFileHeader.size() == 14);
  const auto view = ViewDib(record);
  FUZZ_CHECK(view.has_value());
  FUZZ_CHECK(DibPixelOffset(view->header) <= record.offBits);
  const std::vector<std::uint8_t> levels = GrayOf(record);
  CheckSavesAndReadsBack(platform, record, levels);
  CheckCompresses(platform, record, inputSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TestPlatform platform;
  platform.putFile("in.bmp", testing::Bytes(data, data + size));
  {
    BMPIMGINFO record;
    DibLoadState state;
    const DibReadResult read = ReadDibBitmapInfo(
        platform, platform.openFile("in.bmp", FileMode::Read), record, state, fuzz::kMaxPixels);
    FUZZ_CHECK(platform.openFiles() == 0);
    if (read) {
      FUZZ_CHECK(platform.messages.empty());
      CheckRecord(platform, record, state, size);
      const std::vector<std::uint8_t> levels = GrayOf(record);
      CheckRowReaderAgrees(platform, size, read, &levels);
    } else {
      CheckRowReaderAgrees(platform, size, read, nullptr);
      FUZZ_CHECK(!read.text().empty());
      FUZZ_CHECK(!record.hInfo && !record.hFileHeader);
      FUZZ_CHECK(platform.liveBlocks() == 0);
      FUZZ_CHECK(platform.messages.empty());  // the reason is the caller's to show
      ShowBitmapReadFailure(platform, read);
      FUZZ_CHECK(platform.messages.size() == 1);
    }
  }
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(platform.openFiles() == 0);
  return 0;
}
