// Real pictures for the hostile files and the fuzz seeds: a shared
// fingerprint read through the program's own bitmap reader, cut to size.
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "codec/factor.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/test_platform.h"

namespace corvane::testing {

// The gray levels of the bitmap at `path`; empty pixels if it cannot be read.
inline GrayImage LoadFingerprint(const std::string& path) {
  TestPlatform platform;
  platform.putFile("in.bmp", ReadDiskFile(path));
  BMPIMGINFO record;
  DibLoadState state;
  GrayImage image;
  if (!ReadDibBitmapInfo(platform, platform.openFile("in.bmp", FileMode::Read), record, state))
    return image;
  image.width = record.Width;
  image.height = record.Height;
  image.pixels.resize(std::size_t{image.width} * image.height);
  if (!GrayLevels(record, image.pixels.data())) image.pixels.clear();
  return image;
}

// The centre of `image`, width x height (no larger than the image).
inline GrayImage Crop(const GrayImage& image, std::uint16_t width, std::uint16_t height) {
  GrayImage cut{width, height, {}};
  const std::size_t left = (image.width - width) / 2u;
  const std::size_t bottom = (image.height - height) / 2u;
  for (std::size_t row = 0; row < height; ++row) {
    const auto from = image.pixels.begin() +
                      static_cast<std::ptrdiff_t>((bottom + row) * image.width + left);
    cut.pixels.insert(cut.pixels.end(), from, from + width);
  }
  return cut;
}

// `image` compressed at factor `rate`; empty if that fails.
inline Bytes Compressed(const GrayImage& image, std::int16_t rate) {
  TestPlatform platform;
  Bytes file;
  const GrayImageView view{image.pixels.data(), image.width, image.width, image.height};
  if (CompressToBytes(platform, view, QualityForRate(rate), file) != CodecError::None) file.clear();
  return file;
}

}  // namespace corvane::testing
