/*
 * Moves gray images between bitmap files and a caller's buffer in bands of rows, bottom row first.
 * The reader parses the headers once when opened, then serves each row range by positional reads,
 * either straight into the caller's buffer or through a scratch block and the gray converter. The
 * writer puts its headers out first and then places each band by its row number, padding rows in a
 * scratch block when the caller's stride is not the file's. In both, a mutex guards the scratch
 * block, so calls that need it take turns while direct ones do not wait.
 */
#include "imagefile/bitmap_rows.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "imagefile/dib.h"

namespace corvane {
namespace {

// Rows converted per read when they cannot go straight to the caller.
constexpr std::uint32_t kScratchRows = 64;

// Needs a count of at least 1, as count - 1 would wrap round for 0; readRows returns early for an
// empty range.
void ReverseRows(std::uint8_t* rows, std::size_t rowBytes, std::uint32_t count) {
  for (std::uint32_t top = 0, bottom = count - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(rows + top * rowBytes, rows + (top + 1) * rowBytes, rows + bottom * rowBytes);
}

}  // namespace

DibReadResult BitmapRowReader::Open(Platform& platform, File file, std::uint64_t fileLength,
                                    std::span<const std::uint8_t> head, std::uint64_t maxPixels,
                                    std::unique_ptr<BitmapRowReader>& reader) {
  std::array<std::uint8_t, kBitmapHeadBytes> read{};
  const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileLength, kBitmapHeadBytes));
  std::uint64_t length = fileLength;
  // A head from the caller is used as it is when it covers the wanted bytes; a shorter one, the
  // empty one included, is dropped and read afresh from the file's start.
  if (head.size() < want) {
    // A short read is the end of what can be read: the file is judged as if
    // it ended there.
    const std::uint32_t got = platform.readFileAt(file.handle(), 0, read.data(), want);
    head = {read.data(), got};
    if (got < want) length = got;
  }
  BitmapHead parsed;
  if (DibReadResult result = ParseBitmapHead(head.first(std::min<std::size_t>(head.size(), want)),
                                             length, maxPixels, parsed);
      !result)
    return result;
  reader.reset(new BitmapRowReader(platform, std::move(file), parsed));
  return {};
}

BitmapRowReader::BitmapRowReader(Platform& platform, File file, const BitmapHead& head)
    : GrayRowSource(head.layout.width, head.layout.height), platform_(platform),
      file_(std::move(file)), head_(head),
      converter_(head.layout.width, head.layout.bitCount, head.layout.channels,
                 head.palette.data(), head.layout.paletteEntries) {}

std::uint64_t BitmapRowReader::offsetOf(std::uint32_t row) const {
  const BmpLayout& layout = head_.layout;
  // Image row 0 is the bottom one, which a top-down file stores last: with 10 rows, row 0 is
  // stored row 9.
  const std::uint32_t stored = layout.topDown ? layout.height - 1u - row : row;
  return layout.pixelOffset + std::uint64_t{stored} * layout.rowBytes;
}

// Rows [first, first + count) as stored, one after another in image order;
// one read, as they lie together in the file either way up.
bool BitmapRowReader::readStored(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
  const BmpLayout& layout = head_.layout;
  // The read starts at the range's lowest file offset, which in a top-down file belongs to its
  // last row. With 10 rows, first 2 and count 3, it starts at stored row 5 and brings in image
  // rows 4, 3, 2, which ReverseRows then puts in order.
  const std::uint64_t start = offsetOf(layout.topDown ? first + count - 1 : first);
  // Fits 32 bits because the range lies inside the image, whose imageBytes passed the 32-bit check
  // in PlaceImage.
  const std::uint32_t bytes = count * layout.rowBytes;
  if (platform_.readFileAt(file_.handle(), start, into, bytes) != bytes)
    return fail(DibFault::PixelDataCutShort);
  if (layout.topDown) ReverseRows(into, layout.rowBytes, count);
  return true;
}

bool BitmapRowReader::readConverted(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                                    std::size_t stride) {
  // Held for the whole call, since each batch is read into the shared scratch block and must be
  // converted before another call overwrites it.
  const std::lock_guard lock(mutex_);
  const std::uint32_t rowBytes = head_.layout.rowBytes;
  if (!scratch_) {
    scratch_ = MemoryBlock(platform_, std::size_t{kScratchRows} * rowBytes);
    if (!scratch_) return fail(DibFault::NoMemory);
  }
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t rows = std::min(kScratchRows, count - done);
    if (!readStored(first + done, rows, scratch_.as<std::uint8_t>())) return false;
    for (std::uint32_t k = 0; k < rows; ++k)
      converter_.convert(scratch_.as<std::uint8_t>() + std::size_t{k} * rowBytes,
                         into + (done + k) * stride);
    done += rows;
  }
  return true;
}

bool BitmapRowReader::readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                               std::size_t stride) {
  assert(first <= height() && count <= height() - first && stride >= width());
  if (count == 0) return true;
  // The direct read lays rows down rowBytes apart, so it fits only when the caller's stride is the
  // same. A gray image 130 wide is stored in rows of 132 bytes: stride 132 reads directly, stride
  // 130 goes through the scratch block.
  if (converter_.storedAsGray() && stride == head_.layout.rowBytes)
    return readStored(first, count, into);
  return readConverted(first, count, into, stride);
}

bool BitmapRowReader::fail(DibFault fault) {
  // A mutex of its own, because readConverted calls this while holding mutex_, and locking that
  // again would deadlock.
  const std::lock_guard lock(failureMutex_);
  if (failure_ == DibFault::None) failure_ = fault;
  return false;
}

DibReadResult BitmapRowReader::failure() const {
  const std::lock_guard lock(failureMutex_);
  return {failure_};
}

bool BitmapRowWriter::Begin(Platform& platform, Output& output, std::uint16_t width,
                            std::uint16_t height, std::unique_ptr<BitmapRowWriter>& writer) {
  if (!output.writeAt(0, GrayBitmapHeaders(width, height))) return false;
  writer.reset(new BitmapRowWriter(platform, output, width));
  return true;
}

BitmapRowWriter::BitmapRowWriter(Platform& platform, Output& output, std::uint16_t width)
    : platform_(platform), output_(output), width_(width), rowBytes_(DibRowBytes(width, 8)) {}

bool BitmapRowWriter::writeRows(std::uint32_t first, std::uint32_t count,
                                const std::uint8_t* rows, std::size_t stride) {
  const std::uint64_t at = kGrayFileOffBits + std::uint64_t{first} * rowBytes_;
  if (stride == rowBytes_) return output_.writeAt(at, {rows, std::size_t{count} * rowBytes_});
  // Rows padded to 4 bytes with zeros, a scratch's worth at a time.
  const std::lock_guard lock(mutex_);
  if (!scratch_) {
    scratch_ = MemoryBlock(platform_, std::size_t{kScratchRows} * rowBytes_);  // zero-filled
    if (!scratch_) {
      outOfMemory_ = true;
      return false;
    }
  }
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(kScratchRows, count - done);
    auto* padded = scratch_.as<std::uint8_t>();
    // Only width_ bytes of each row are copied, so the padding keeps the zeros the block was
    // filled with, however often it is reused.
    for (std::uint32_t k = 0; k < n; ++k)
      std::memcpy(padded + std::size_t{k} * rowBytes_, rows + (done + k) * stride, width_);
    if (!output_.writeAt(at + std::uint64_t{done} * rowBytes_, {padded, std::size_t{n} * rowBytes_}))
      return false;
    done += n;
  }
  return true;
}

}  // namespace corvane
