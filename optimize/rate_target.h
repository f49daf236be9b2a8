// Compressed files of a requested size, reached from below: the file is never
// larger than the request and, where the image allows, within 2 % of it.
//
// The plain encoder gets there by its quality: sizes grow with it, and the
// search may stop on any quality from kMinQuality to kMaxQuality, not only
// on those of the integer factors 1 to 100, which are too far apart to land
// close. The file is still exactly what CompressImage writes at that quality.
// The optimising encoder gets there by its own trade-off (optimize.h).
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec.h"

namespace corvane {

enum class SizeEncoder { Plain, Optimizing };

enum class SizeVerdict {
  Reached,        // at most the request and within kSizeTolerance of it
  Short,          // at most the request, but further below it: the encoder's finest file
  Nearest,        // at most the request, but further below it, though finer files are larger:
                  // the closest the search found where sizes jump
  BelowOverhead,  // the request is below the kFileOverheadBytes every file has; nothing written
  BelowSmallest,  // below the smallest file the encoder makes of this image; nothing written
};

inline constexpr double kSizeTolerance = 0.02;

struct SizedFile {
  CodecError error = CodecError::None;
  SizeVerdict verdict = SizeVerdict::Reached;
  std::uint64_t bytes = 0;     // of the file written
  std::uint64_t smallest = 0;  // the smallest file the encoder makes of this image
  double quality = 0.0;        // the plain encoder's quality that was used
};

// Compresses `image` into at most `maxBytes`. Nothing is sent to `out` for a
// request the image cannot meet (BelowOverhead, BelowSmallest) or an image
// refused; a failure while writing stops the sections part way, as
// CompressImage's do.
SizedFile CompressToSize(Platform& platform, CodecState& state, const GrayImageView& image,
                         std::uint64_t maxBytes, SizeEncoder encoder, ByteSink& out,
                         CodecRun* run = nullptr, const CodecOptions& options = {});

// The file size that `bitsPerPixel` stands for (rounded down), and back.
std::uint64_t BytesForBitsPerPixel(double bitsPerPixel, std::uint16_t width,
                                   std::uint16_t height);
double BitsPerPixel(std::uint64_t fileBytes, std::uint16_t width, std::uint16_t height);

// One line for the user about a request of `maxBytes` that was not Reached;
// empty when it was.
std::string SizeVerdictText(const SizedFile& sized, std::uint64_t maxBytes);

}  // namespace corvane
