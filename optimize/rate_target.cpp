/*
 * CompressToSize opens one session for the image and hands it to the plain or the optimising path.
 * Each path first finds the smallest file it can make and gives up before any output if even that
 * is too large. Otherwise it searches by pricing alone, leaves the chosen quantizers in the
 * session's state, and writes once at the end.
 */
#include "optimize/rate_target.h"

#include <cmath>

#include "optimize/optimize.h"
#include "optimize/optimize_session.h"

namespace corvane {
namespace {

// Where sizes jump over the tolerance window no trial is ever close enough, so this cap is what
// ends the search.
constexpr int kMaxQualitySteps = 40;

// For a request of 100000 bytes, sizes from 98000 to 100000 are close.
bool Close(std::uint64_t bytes, std::uint64_t maxBytes) {
  return bytes <= maxBytes &&
         static_cast<double>(bytes) >= static_cast<double>(maxBytes) * (1.0 - kSizeTolerance);
}

// `finest` says whether the file is the encoder's finest one; a file short
// of the request that is not had finer neighbours above it.
SizeVerdict VerdictFor(std::uint64_t bytes, std::uint64_t maxBytes, bool finest) {
  if (Close(bytes, maxBytes)) return SizeVerdict::Reached;
  return finest ? SizeVerdict::Short : SizeVerdict::Nearest;
}

// Bisection on log quality, keeping the largest file that fits; sizes grow
// with the quality (nearly always strictly; where they do not, the search
// still only ever keeps a fitting file).
SizedFile PlainQualityFor(EncoderSession& session, std::uint64_t maxBytes) {
  SizedFile sized;
  // The lowest quality is priced first because it gives the search a fitting file to fall back on.
  // A price of 0 means that the coder's areas cannot hold a group, not that the file is small.
  sized.smallest = session.PriceDefault(kMinQuality);
  if (sized.smallest == 0) return {CodecError::GroupTooLarge};
  if (sized.smallest > maxBytes) return {CodecError::None, SizeVerdict::BelowSmallest, 0, sized.smallest};
  sized.quality = kMinQuality;
  sized.bytes = sized.smallest;
  const std::uint64_t finest = session.PriceDefault(kMaxQuality);
  // If the finest file fits, no search is needed. A 0 here means it cannot be coded, so the search
  // looks for a lower quality that can.
  if (finest != 0 && finest <= maxBytes) {
    return {CodecError::None, VerdictFor(finest, maxBytes, true), finest, sized.smallest, kMaxQuality};
  }
  double low = std::log(kMinQuality), high = std::log(kMaxQuality);
  for (int step = 0; step < kMaxQualitySteps && !Close(sized.bytes, maxBytes); ++step) {
    // The midpoint of the logs is the geometric mean: between qualities 1 and 100 it would be 10.
    const double middle = (low + high) / 2;
    const std::uint64_t bytes = session.PriceDefault(std::exp(middle));
    // A price of 0 is handled like a file that is too large and lowers the upper end.
    if (bytes != 0 && bytes <= maxBytes) {
      low = middle;
      // The lower end has already moved, but the kept file changes just for a larger one, so a dip
      // in size at a higher quality loses nothing.
      if (bytes > sized.bytes) {
        sized.bytes = bytes;
        sized.quality = std::exp(middle);
      }
    } else {
      high = middle;
    }
  }
  sized.verdict = VerdictFor(sized.bytes, maxBytes, false);
  return sized;
}

SizedFile PlainToSize(EncoderSession& session, std::uint64_t maxBytes, ByteSink& out) {
  SizedFile sized = PlainQualityFor(session, maxBytes);
  if (sized.error != CodecError::None || sized.verdict == SizeVerdict::BelowSmallest) return sized;
  // The search may have ended on a trial other than the one it kept, leaving that trial's
  // quantizers in the state.
  session.PriceDefault(sized.quality);  // its quantizers, for writing
  sized.error = session.Write(out);
  return sized;
}

SizedFile OptimizingToSize(EncoderSession& session, std::uint64_t maxBytes, ByteSink& out) {
  SizedFile sized;
  sized.smallest = session.SmallestFileBytes();
  // This size needs no quantizers, so an impossible request is turned down before the costly
  // optimisation starts.
  if (maxBytes < sized.smallest) {
    sized.verdict = SizeVerdict::BelowSmallest;
    return sized;
  }
  OptimizeOutcome outcome;
  sized.error = OptimizeForBytes(session, maxBytes, outcome);
  if (sized.error != CodecError::None) return sized;
  sized.bytes = outcome.bytes;
  // Passing false means this path reports Nearest, not Short, when the file falls below the
  // tolerance. The quality field stays 0.
  sized.verdict = VerdictFor(outcome.bytes, maxBytes, false);
  sized.error = session.Write(out, CountRule::Unwrapped);
  return sized;
}

}  // namespace

SizedFile CompressToSize(Platform& platform, CodecState& state, const GrayImageView& image,
                         std::uint64_t maxBytes, SizeEncoder encoder, ByteSink& out,
                         CodecRun* run, const CodecOptions& options) {
  // No session is made here, so nothing is transformed and `run` is left untouched, but a bad
  // image size is still reported as an error.
  if (maxBytes < kFileOverheadBytes) {
    SizedFile sized;
    sized.verdict = SizeVerdict::BelowOverhead;
    sized.error = CheckImageSize(image.width, image.height, options.maxPixels);
    return sized;
  }
  EncoderSession session(platform, state, image, options);
  if (session.error() != CodecError::None) return {session.error()};
  const SizedFile sized = encoder == SizeEncoder::Plain ? PlainToSize(session, maxBytes, out)
                                                        : OptimizingToSize(session, maxBytes, out);
  // Filled in even when nothing was written or writing failed, but not when the session itself
  // could not be set up.
  if (run != nullptr) *run = session.run();
  return sized;
}

std::uint64_t BytesForBitsPerPixel(double bitsPerPixel, std::uint16_t width,
                                   std::uint16_t height) {
  // Starting with the double keeps the whole product in floating point: 0.5 bits for 1000 x 800
  // pixels gives 50000 bytes.
  const double bytes = bitsPerPixel * width * height / 8.0;
  // Written as a negated comparison so that NaN gives 0 as well as negative values.
  if (!(bytes >= 0.0)) return 0;
  // The cap keeps the conversion within 64 bits, since casting a larger or infinite double would
  // be undefined.
  return bytes >= 1e18 ? std::uint64_t{1000000000000000000} : static_cast<std::uint64_t>(bytes);
}

double BitsPerPixel(std::uint64_t fileBytes, std::uint16_t width, std::uint16_t height) {
  const double pixels = double{1.0} * width * height;
  // An image without pixels gives 0 instead of a division by zero.
  return pixels > 0 ? 8.0 * static_cast<double>(fileBytes) / pixels : 0.0;
}

std::string SizeVerdictText(const SizedFile& sized, std::uint64_t maxBytes) {
  const std::string request = std::to_string(maxBytes) + " bytes";
  switch (sized.verdict) {
    case SizeVerdict::Reached:
      return {};
    case SizeVerdict::Short:
      return "the finest file of this image is " + std::to_string(sized.bytes) +
             " bytes, below the " + request + " asked for";
    case SizeVerdict::Nearest:
      return "the closest file found under the " + request + " asked for is " +
             std::to_string(sized.bytes) + " bytes";
    case SizeVerdict::BelowOverhead:
      return request + " is below the " + std::to_string(kFileOverheadBytes) +
             " bytes of header and tables every compressed file has";
    case SizeVerdict::BelowSmallest:
      return request + " is below the smallest file this encoder makes of this image, " +
             std::to_string(sized.smallest) + " bytes";
  }
  // Reached just for a verdict value outside the enumerators above.
  return {};
}

}  // namespace corvane
