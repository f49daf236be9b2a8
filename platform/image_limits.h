// Limits on images that the codec and every image reader share, so that an
// image one part takes is not refused by the next.
#pragma once

#include <cstdint>

namespace corvane {

// Widths and heights are 16-bit fields in every record and file.
inline constexpr std::uint32_t kLargestImageSide = 0xFFFF;

// Largest image, in pixels, an operation takes unless told otherwise: the
// plain codec's working block is five bytes per pixel.
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 28;

}  // namespace corvane
