#include "tests/optimize/images.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "platform/posix_platform.h"

namespace corvane::testing {
namespace {

constexpr int kCell = 320;
constexpr int kColumns = 3;
constexpr int kRows = 2;

bool LoadPrint(const std::string& path, GrayImage& image) {
  PosixPlatform platform({false, false});
  BMPIMGINFO record;
  DibLoadState state;
  const DibReadResult read =
      ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state);
  if (!read) return false;
  image = {record.Width, record.Height,
           std::vector<std::uint8_t>(std::size_t{record.Width} * record.Height)};
  return GrayLevels(record, image.pixels.data());
}

void PlaceInCell(const GrayImage& print, int cell, GrayImage& mosaic) {
  const int left = (cell % kColumns) * kCell, bottom = (cell / kColumns) * kCell;
  const int dx = (print.width - kCell) / 2, dy = (print.height - kCell) / 2;
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      const int sx = x + dx, sy = y + dy;
      if (sx < 0 || sy < 0 || sx >= print.width || sy >= print.height) continue;
      mosaic.pixels[std::size_t(bottom + y) * mosaic.width + std::size_t(left + x)] =
          print.pixels[std::size_t(sy) * print.width + std::size_t(sx)];
    }
  }
}

}  // namespace

std::vector<Picture> LoadFingerprints(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".bmp") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Picture> prints;
  for (const std::string& path : paths) {
    Picture picture{std::filesystem::path(path).stem().string(), {}};
    if (LoadPrint(path, picture.image)) prints.push_back(std::move(picture));
  }
  return prints;
}

Picture Mosaic(const std::vector<Picture>& prints) {
  GrayImage mosaic{kCell * kColumns, kCell * kRows,
                   std::vector<std::uint8_t>(std::size_t{kCell * kColumns} * kCell * kRows, 255)};
  for (std::size_t i = 0; i < prints.size() && i < kColumns * kRows; ++i) {
    PlaceInCell(prints[i].image, static_cast<int>(i), mosaic);
  }
  return {"mosaic", std::move(mosaic)};
}

GrayImageView ViewOf(const GrayImage& image) {
  return {image.pixels.data(), image.width, image.width, image.height};
}

double Psnr(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded) {
  double squared = 0.0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double d = double(original[i]) - double(decoded[i]);
    squared += d * d;
  }
  if (squared == 0.0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * double(original.size()) / squared);
}

}  // namespace corvane::testing
