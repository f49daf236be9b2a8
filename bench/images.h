// The images the benchmarks code: the fingerprint mosaic every machine
// measures alike, or an image read from a bitmap, PGM or compressed file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

struct Image {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> pixels;  // rows of exactly `width`
};

inline constexpr std::uint16_t kMosaicSide = 4096;

struct NamedImage {
  std::string name;  // the file name without its folder and extension
  Image image;
};

// The fingerprints of `folder` (*.bmp), in name order.
std::vector<NamedImage> FingerprintPrints(const std::string& folder);

// The fingerprints of `folder` (*.bmp) tiled into a side x side image: cells
// of the smallest print's size, each a centred crop of the next print in turn.
std::optional<Image> FingerprintMosaic(const std::string& folder, std::uint16_t side = kMosaicSide);

// A bitmap (any depth, as its gray levels), a binary PGM, or a compressed
// file, told apart by their first bytes. Empty, with `error` set, otherwise.
std::optional<Image> ReadImageFile(const std::string& path, std::string& error);

// `image` as an 8-bit gray bitmap, or as a binary PGM; false when the file
// cannot be written.
bool WriteBitmapFile(const Image& image, const std::string& path);
bool WritePgmFile(const Image& image, const std::string& path);

// The folder of the test fingerprints this build was configured with.
std::string DefaultFingerprintFolder();

}  // namespace corvane::bench
