/*
 * Turns a folder of .bmp files into named pictures and lays up to six of them on one 960 x 640
 * canvas. Loading sorts the paths first, and the mosaic fills its cells in list order, so the same
 * folder gives the same mosaic each time. The canvas starts white, and copying only overwrites the
 * pixels a print covers.
 */
#include "tests/optimize/images.h"

#include <algorithm>
#include <filesystem>

#include "tests/support/fixture_images.h"

namespace corvane::testing {
namespace {

constexpr int kCell = 320;
constexpr int kColumns = 3;
constexpr int kRows = 2;

void PlaceInCell(const GrayImage& print, int cell, GrayImage& mosaic) {
  const int left = (cell % kColumns) * kCell, bottom = (cell / kColumns) * kCell;
  // A negative offset marks a print smaller than its cell: width 388 gives dx 34 and keeps columns
  // 34 to 353, width 300 gives -10 and leaves ten white columns on each side.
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
  // directory_iterator promises no order.
  std::sort(paths.begin(), paths.end());
  std::vector<Picture> prints;
  for (const std::string& path : paths) {
    Picture picture{std::filesystem::path(path).stem().string(), LoadFingerprint(path)};
    if (!picture.image.pixels.empty()) prints.push_back(std::move(picture));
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

}  // namespace corvane::testing
