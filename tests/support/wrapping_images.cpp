/*
 * Supplies gray pictures that push the wavelet analysis towards its limits: one computed from the
 * filter's own weights, others loaded from disk and optionally flipped.
 */
#include "tests/support/wrapping_images.h"

#include <algorithm>
#include <vector>

#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "platform/posix_platform.h"

namespace corvane::testing {

GrayPicture DrivingPicture(std::uint16_t width, std::uint16_t height, FilterPath path,
                           std::uint32_t column, std::uint32_t row) {
  const std::vector<double> across = AnalysisWeights(width, path, column);
  const std::vector<double> down = AnalysisWeights(height, path, row);
  GrayPicture picture{width, height, Bytes(std::size_t{width} * height)};
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      const double w = down[r] * across[c];
      // The weight in two dimensions is the product of both directions, so two negative factors
      // give white. Each pixel takes the extreme that adds most to the chosen output; a zero
      // weight has no say and gets 128.
      picture.pixels[r * width + c] = w > 0 ? 255 : w < 0 ? 0 : 128;
    }
  }
  return picture;
}

GrayPicture LoadPrint(const std::string& name) {
  PosixPlatform platform({false, false});
  const std::string path = std::string(CORVANE_FINGERPRINT_FOLDER) + "/" + name;
  BMPIMGINFO record;
  DibLoadState state;
  GrayPicture picture;
  // An unreadable file and a failed gray conversion both end in an empty 0 x 0 picture.
  if (ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state)) {
    picture = {record.Width, record.Height, Bytes(std::size_t{record.Width} * record.Height)};
    if (!GrayLevels(record, picture.pixels.data())) picture = {};
  }
  return picture;
}

// Of three rows, row 0 moves to 2 and row 1 stays; turning twice restores the picture.
GrayPicture UpsideDown(const GrayPicture& picture) {
  GrayPicture turned{picture.width, picture.height, Bytes(picture.pixels.size())};
  for (std::size_t r = 0; r < picture.height; ++r)
    std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(r * picture.width),
                picture.width,
                turned.pixels.begin() +
                    static_cast<std::ptrdiff_t>((picture.height - 1 - r) * picture.width));
  return turned;
}

}  // namespace corvane::testing
