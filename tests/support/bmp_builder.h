// Generates bitmap files of every form the reader takes, for tests. Fields
// are written as the format lays them out; a test that wants a hostile file
// builds a sound one and patches it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace corvane::testing {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

struct BmpPlan {
  std::int32_t width = 1;
  std::int32_t rows = 1;  // positive; topDown writes the height negative
  bool topDown = false;
  std::uint16_t bitCount = 8;
  std::uint32_t headerSize = 40;  // 12, 40, 52, 56, 108 or 124
  std::uint32_t compression = 0;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue
  std::vector<Rgb> palette;              // entries written to the file
  std::uint32_t clrUsed = 0;             // the field as written
  // One value per pixel, top row of the picture first: a palette index at 8
  // bits and less, else the packed pixel (0xRRGGBB at 24 bits).
  std::vector<std::uint32_t> pixels;
  std::uint32_t gapBeforePixels = 0;  // bytes between palette and pixels
};

// The whole file.
Bytes BuildBmp(const BmpPlan& plan);

// Offsets a test patches: the info header starts at file offset 14.
inline constexpr std::size_t kInfoAt = 14;

void PatchU16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void PatchU32(Bytes& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset);

// Entry i = (i, i, i).
std::vector<Rgb> GrayRamp(std::size_t entries = 256);

// A file from disk, for the shared fingerprints.
Bytes ReadDiskFile(const std::string& path);

}  // namespace corvane::testing
