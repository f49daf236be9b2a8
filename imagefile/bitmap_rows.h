// Bitmap files read and written a band of rows at a time, for coding images
// that are never in memory whole: the rows are read from where they lie in
// the file as the codec asks for them, and decoded rows are written at their
// places in the file as the codec finishes them. The bytes and gray levels
// are those of the whole-image reader and writer (dib.h, gray.h, save_bmp.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "imagefile/bmp_header.h"
#include "imagefile/gray.h"
#include "platform/file.h"
#include "platform/memory_block.h"
#include "platform/output.h"
#include "platform/pixel_rows.h"
#include "platform/platform.h"

namespace corvane {

// A bitmap file as its gray levels, bottom row first (a top-down file's rows
// turned round). Its headers and palette are read and checked once, as
// ReadDibBitmapInfo checks them; its rows only when asked for, with
// positional reads, so calls may come from several threads. The rows of an
// 8-bit gray bitmap are read straight into the caller's when its rows are
// as long as the stored ones.
class BitmapRowReader final : public GrayRowSource {
 public:
  // Takes over `file`, `fileLength` bytes long. `head` holds the first bytes
  // of the file when the caller has read them already (kBitmapHeadBytes, or
  // all of a shorter file), else is empty. On failure `reader` stays empty.
  static DibReadResult Open(Platform& platform, File file, std::uint64_t fileLength,
                            std::span<const std::uint8_t> head, std::uint64_t maxPixels,
                            std::unique_ptr<BitmapRowReader>& reader);

  bool readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                std::size_t stride) override;

  const BmpLayout& layout() const { return head_.layout; }
  // Why a read failed (the first failure), or DibFault::None.
  DibReadResult failure() const;

 private:
  BitmapRowReader(Platform& platform, File file, const BitmapHead& head);

  // Where row r of the image (from the bottom) lies in the file.
  std::uint64_t offsetOf(std::uint32_t row) const;
  bool readStored(std::uint32_t first, std::uint32_t count, std::uint8_t* into);
  bool readConverted(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                     std::size_t stride);
  bool fail(DibFault fault);

  Platform& platform_;
  File file_;
  BitmapHead head_;
  GrayRowConverter converter_;
  std::mutex mutex_;     // the scratch rows
  MemoryBlock scratch_;  // stored rows on their way to gray levels, once needed
  mutable std::mutex failureMutex_;
  DibFault failure_ = DibFault::None;
};

// The bitmap file of a decoded width x height image, as saving a decompressed
// image writes it: the made-up headers, the 256-level gray ramp and rows
// padded to 4 bytes with zeros, bottom row first. Rows are written at their
// places in `output` as they come, in any order, from any thread.
class BitmapRowWriter final : public GrayRowSink {
 public:
  // Writes the headers and the palette; false when that fails (the output's
  // error says why).
  static bool Begin(Platform& platform, Output& output, std::uint16_t width,
                    std::uint16_t height, std::unique_ptr<BitmapRowWriter>& writer);

  bool writeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rows,
                 std::size_t stride) override;
  // False when memory for padding rows could not be had (the output's error
  // is then unset).
  bool outOfMemory() const { return outOfMemory_; }

 private:
  BitmapRowWriter(Platform& platform, Output& output, std::uint16_t width);

  Platform& platform_;
  Output& output_;
  std::uint16_t width_;
  std::uint32_t rowBytes_;
  std::mutex mutex_;     // the scratch rows
  MemoryBlock scratch_;  // rows with their padding, for widths not a multiple of 4
  bool outOfMemory_ = false;
};

}  // namespace corvane
