// Images the analysis would wrap, mended before they are coded.
//
// A few images drive some output of the analysis past 16 bits (see
// wavelet/overflow_guard.h): nearly always one of the deepest lowpass
// outputs at the first stored row or column, when the edge pixels differ
// strongly from those a few rows in. The wrapped value would decode as a
// patch of the opposite shade. Instead, the encoder codes a copy of the
// image in which the pixels that weigh most in each such output are moved,
// by the least squared change, until the output's value lies inside the
// range; it repeats the analysis and the correction until nothing wraps.
// Images that do not wrap are coded untouched, to the same bytes as ever,
// and the files decode with any decoder of the format.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/codec.h"
#include "platform/memory_block.h"
#include "wavelet/blkcode.h"
#include "wavelet/overflow_guard.h"
#include "wavelet/parallel.h"
#include "wavelet/transform_fast.h"

namespace corvane {

// The image an encoder codes: the original until it needs mending, then a
// copy of it with some edge pixels changed.
class MendedImage {
 public:
  explicit MendedImage(const GrayImageView& image) : original_(image), view_(image) {}
  MendedImage(const MendedImage&) = delete;
  MendedImage& operator=(const MendedImage&) = delete;

  const GrayImageView& view() const { return view_; }
  const GrayImageView& original() const { return original_; }
  // Pixels that differ from the original.
  std::uint32_t adjustedPixels() const { return adjusted_; }

  // Makes the copy that mending changes; false when memory is lacking.
  bool copy(Platform& platform);
  std::uint8_t* row(std::size_t r) { return copy_.as<std::uint8_t>() + r * view_.stride; }
  void countAdjusted();

 private:
  GrayImageView original_;
  GrayImageView view_;
  MemoryBlock copy_;
  std::uint32_t adjusted_ = 0;
};

// Analyses an image and logs the outputs that leave 16 bits; false when its
// memory is lacking.
using OverflowFinder = std::function<bool(const GrayImageView& image, OverflowLog& overflows)>;

// Mends the image for the outputs in `sites`, which analysing it found, and
// repeats with what `find` finds in the mended image until it finds nothing.
// The last call of `find` is on the image as mended. With no sites, nothing
// is done.
CodecError MendEdges(Platform& platform, MendedImage& image, std::vector<OverflowSite> sites,
                     const OverflowFinder& find);

// The same, finding the sites with a streamed analysis of its own.
CodecError MendEdges(Platform& platform, MendedImage& image);

// The streamed analysis of an encoder: `image` into the blocks that
// `layout` places, with their sums, mended first if it would wrap.
// `adjusted` gets the number of pixels mending changed.
CodecError TransformMended(Platform& platform, const GrayImageView& image,
                           const BlockTable& layout, BlockSumsTable& sums, TaskRunner& runner,
                           std::uint32_t& adjusted);

}  // namespace corvane
