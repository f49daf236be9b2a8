/*
 * Turns local contrast into error weights, large for flat areas and small for busy ones.
 * MeasureActivity gathers pixel sums per tile, derives a weight from the variance around each
 * tile, then scales, clamps and averages the weights into coarser levels. BlockWeights picks the
 * level that suits a block and returns a view that points into the map, so the map must outlive it
 * unchanged.
 */
#include "codec/optimize_activity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane {
namespace {

constexpr std::uint32_t kTile = 8;
constexpr int kTileShift = 3;
constexpr double kActivityFloor = 60.0;  // about SSIM's C2: (0.03 x 255)^2
constexpr double kActivityExponent = 0.25;
constexpr float kLightest = 0.25f, kHeaviest = 4.0f;

// How many splits lie between the image and block b: each halves both sides.
int BlockDepth(int block) {
  // One coefficient covers 2^depth pixels a side: 32 for blocks 0 to 3, 16 for 4 to 50, 4 for the
  // rest.
  if (block <= 3) return 5;
  if (block <= 50) return 4;
  return 2;
}

ActivityMap::Level Coarser(const ActivityMap::Level& fine) {
  ActivityMap::Level coarse;
  // Rounding up keeps an odd last column: 5 cells become 3, the last averaging a single column, so
  // n is never 0.
  coarse.width = (fine.width + 1) / 2;
  coarse.height = (fine.height + 1) / 2;
  coarse.cells.resize(std::size_t{coarse.width} * coarse.height);
  for (std::uint32_t y = 0; y < coarse.height; ++y) {
    for (std::uint32_t x = 0; x < coarse.width; ++x) {
      double sum = 0.0;
      int n = 0;
      for (std::uint32_t dy = 0; dy < 2 && 2 * y + dy < fine.height; ++dy) {
        for (std::uint32_t dx = 0; dx < 2 && 2 * x + dx < fine.width; ++dx) {
          sum += fine.cells[std::size_t{2 * y + dy} * fine.width + 2 * x + dx];
          ++n;
        }
      }
      coarse.cells[std::size_t{y} * coarse.width + x] = static_cast<float>(sum / n);
    }
  }
  return coarse;
}

}  // namespace

ActivityMap MeasureActivity(const GrayImageView& image) {
  const std::uint32_t width = (image.width + kTile - 1) / kTile, height = (image.height + kTile - 1) / kTile;
  // Sums and squares per tile.
  std::vector<double> sum(std::size_t{width} * height), squares(sum.size()), count(sum.size());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels + std::size_t{y} * image.stride;
    const std::size_t base = std::size_t{y / kTile} * width;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const double v = row[x];
      sum[base + x / kTile] += v;
      squares[base + x / kTile] += v * v;
      count[base + x / kTile] += 1;
    }
  }
  // The variance over each tile and its eight neighbours.
  ActivityMap map;
  ActivityMap::Level& tiles = map.levels[0];
  tiles.width = width;
  tiles.height = height;
  tiles.cells.resize(sum.size());
  double total = 0.0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      double s = 0, q = 0, n = 0;
      // The sums are divided by pixels, not tiles, so tiles cut off at the right or bottom edge
      // count only for the pixels they have.
      for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, height - 1); ++ny) {
        for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, width - 1); ++nx) {
          const std::size_t i = std::size_t{ny} * width + nx;
          s += sum[i];
          q += squares[i];
          n += count[i];
        }
      }
      const double variance = std::max(0.0, q / n - (s / n) * (s / n));
      // Variance 0 gives 60^-0.25, about 0.36; variance 900 gives 960^-0.25, about 0.18, half the
      // weight.
      const double weight = std::pow(variance + kActivityFloor, -kActivityExponent);
      tiles.cells[std::size_t{y} * width + x] = static_cast<float>(weight);
      total += weight;
    }
  }
  const double mean = total / static_cast<double>(tiles.cells.size());
  map.largest = 0.0f;
  for (float& w : tiles.cells) {
    w = std::clamp(static_cast<float>(w / mean), kLightest, kHeaviest);
    map.largest = std::max(map.largest, w);
  }
  // Averaging comes after the clamp, and a mean can't exceed its inputs, so map.largest bounds
  // these levels too.
  for (std::size_t level = 1; level < map.levels.size(); ++level) map.levels[level] = Coarser(map.levels[level - 1]);
  return map;
}

WeightRows BlockWeights(const ActivityMap& map, int block, std::uint32_t firstRow) {
  const int depth = BlockDepth(block);
  // Depth 5 gives level 2 and depth 4 level 1, both with shift 0; depth 2 gives level 0 with shift
  // 1, since two 4-pixel coefficients span one 8-pixel tile.
  const auto level = static_cast<std::size_t>(std::max(0, depth - kTileShift));
  const ActivityMap::Level& cells = map.levels[level];
  WeightRows weights;
  weights.cells = cells.cells.data();
  weights.stride = cells.width;
  weights.lastRow = cells.height - 1;
  weights.lastColumn = cells.width - 1;
  weights.firstRow = firstRow;
  weights.shift = std::max(0, kTileShift - depth);
  weights.largest = map.largest;
  return weights;
}

}  // namespace corvane
