// Images the analysis would wrap, mended before they are coded.
//
// A few images drive some output of the analysis past 16 bits (see
// wavelet/overflow_guard.h): nearly always one of the deepest lowpass
// outputs at the first stored row or column, when the edge pixels differ
// strongly from those a few rows in. The wrapped value would decode as a
// patch of the opposite shade. Instead, the encoder codes the image with the
// pixels that weigh most in each such output moved, by the least squared
// change, until the output's value lies inside the range; it repeats the
// analysis and the correction until nothing wraps.
// Images that do not wrap are coded untouched, to the same bytes as ever,
// and the files decode with any decoder of the format.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/codec.h"
#include "platform/memory_block.h"
#include "platform/threads.h"
#include "wavelet/blkcode.h"
#include "wavelet/overflow_guard.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// The image an encoder codes: the original, with copies of the few rows
// mending changes. The original is in memory, or read from a source, in
// which case only the copied rows are held.
class MendedImage {
 public:
  MendedImage(Platform& platform, const GrayImageView& image);
  MendedImage(Platform& platform, const InputRows& image);
  MendedImage(const MendedImage&) = delete;
  MendedImage& operator=(const MendedImage&) = delete;

  const InputRows& original() const { return original_; }
  // Row r as mended; of an original read from a source, only copied rows.
  const std::uint8_t* row(std::size_t r) const;
  // Copies rows the mending may change, those not copied yet; false when
  // memory is lacking or the source fails. rowToChange(r) is then row r, to
  // be changed.
  bool copyRows(const std::vector<std::uint32_t>& rows);
  std::uint8_t* rowToChange(std::size_t r);
  // The rows as the streamed analysis reads them, until rows are copied.
  InputRows rows();
  // Every pixel less 128, row after row; of an original in memory.
  void levelShiftInto(std::int16_t* coefficients) const;
  // Pixels that differ from the original.
  std::uint32_t adjustedPixels() const;

 private:
  // The original's rows with the copies over them.
  class Overlay final : public GrayRowSource {
   public:
    explicit Overlay(const MendedImage& image)
        : GrayRowSource(image.original_.width, image.original_.height), image_(image) {}
    bool readRows(std::uint32_t first, std::uint32_t count, std::uint8_t* into,
                  std::size_t stride) override;

   private:
    const MendedImage& image_;
  };

  bool copied(std::size_t r) const { return copyOf_[r] != 0; }
  const std::uint8_t* copyOf(std::size_t r) const;

  Platform& platform_;
  InputRows original_;
  std::vector<std::uint32_t> copyOf_;  // per row: 1 + the place of its copy, or 0
  MemoryBlock copies_;                 // the copied rows, one after another
  std::size_t copied_ = 0;
  std::vector<const std::uint8_t*> pointers_;
  Overlay overlay_{*this};
};

// Analyses an image and logs the outputs that leave 16 bits; false when its
// memory is lacking.
using OverflowFinder = std::function<bool(const InputRows& image, OverflowLog& overflows)>;

// Mends the image for the outputs in `sites`, which analysing it found, and
// repeats with what `find` finds in the mended image until it finds nothing.
// The last call of `find`, if any, is on the image as mended.
CodecError MendEdges(MendedImage& image, std::vector<OverflowSite> sites,
                     const OverflowFinder& find);

// The same, finding the sites with a streamed analysis of its own.
CodecError MendEdges(Platform& platform, MendedImage& image);

// The streamed analysis of an encoder: `image` into the blocks that
// `layout` places, with their sums, mended first if it would wrap.
// `adjusted` gets the number of pixels mending changed. The stages work in
// `stages` (AnalysisBytes for the image and the runner), or, when it is null,
// in memory taken from the platform. An image read from a source is read
// again for the mended analysis; if the source fails, the blocks are left
// unfinished, for the caller to notice.
CodecError TransformMended(Platform& platform, const InputRows& image, const BlockTable& layout,
                           BlockSumsTable& sums, TaskRunner& runner, std::uint32_t& adjusted,
                           std::byte* stages = nullptr);
CodecError TransformMended(Platform& platform, const GrayImageView& image,
                           const BlockTable& layout, BlockSumsTable& sums, TaskRunner& runner,
                           std::uint32_t& adjusted, std::byte* stages = nullptr);

// The rows of an image in memory as the streamed analysis reads them.
InputRows RowsOf(const GrayImageView& image);

}  // namespace corvane
