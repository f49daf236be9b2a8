// Real fingerprints for the optimiser's tests and its measuring tool: the
// shared prints one by one, and a mosaic of all of them in one larger image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/support/test_card.h"

namespace corvane::testing {

struct Picture {
  std::string name;
  GrayImage image;  // rows of exactly width, bottom row first
};

// The shared fingerprints in tests/data/fingerprints (or `folder`), in name order.
std::vector<Picture> LoadFingerprints(const std::string& folder);

// The prints tiled 3 x 2 in cells of 320 x 320 pixels: each print centred
// in its cell, cut where it is larger and surrounded by white where smaller.
Picture Mosaic(const std::vector<Picture>& prints);

}  // namespace corvane::testing
