// Images whose analysis wraps: the pixels drive one output as far as 8 bits
// allow, and real prints turned so that an edge the transform mirrors cuts
// through their ridges.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/test_platform.h"
#include "wavelet/overflow_guard.h"

namespace corvane::testing {

struct GrayPicture {
  std::uint16_t width = 0, height = 0;
  Bytes pixels;  // rows of exactly `width`, bottom row first
};

// White where the output `path` leads to, at `column` and `row` of its band,
// weighs a pixel positively, black where negatively, mid-gray elsewhere.
GrayPicture DrivingPicture(std::uint16_t width, std::uint16_t height, FilterPath path,
                           std::uint32_t column, std::uint32_t row);

// A shared fingerprint (tests/data/fingerprints/NAME) as its gray levels.
GrayPicture LoadPrint(const std::string& name);

// The picture turned upside down: its stored rows in the other order.
GrayPicture UpsideDown(const GrayPicture& picture);

}  // namespace corvane::testing
