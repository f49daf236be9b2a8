// How much an error shows where it falls. The same squared error that is lost
// in the ridges of a print is plain to see in its smooth background and at
// the edges of its ridges, and a structural measure such as SSIM weighs it
// so: by the local contrast of the picture around it. The optimiser weighs
// each coefficient's squared error by the activity of the part of the image
// it rebuilds, as psychovisual tuning does in video encoders:
//   weight = ((variance + kActivityFloor) / mean)^-kActivityExponent,
// with the variance of the 8 x 8 tile and its neighbours and the weights
// scaled to a mean of 1, so that the trade-off keeps its scale.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/codec.h"
#include "codec/optimize_bins.h"

namespace corvane {

// Weights of 8 x 8 tiles of the image, and of 16 x 16 and 32 x 32 tiles
// (their means), for blocks whose coefficients stand for larger areas.
struct ActivityMap {
  struct Level {
    std::vector<float> cells;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::array<Level, 3> levels;
  float largest = 1.0f;
};

ActivityMap MeasureActivity(const GrayImageView& image);

// The weights of block b's coefficients (0 to 59), for rows of it from
// `firstRow` on.
WeightRows BlockWeights(const ActivityMap& map, int block, std::uint32_t firstRow);

}  // namespace corvane
