// What the stages of the streamed transform share: rows laid out with room
// for the kernels, band lengths and region sizes, ranges of rows, and the
// share of a region's rows that one band of the image takes.
//
// Row windows: analysis output i reads rows 2i - 10 .. 2i + 9 of the
// symmetric extension of its parent; synthesis output rows 2i and 2i + 1 read
// lowpass rows i and i + 1 and rows i .. i + 9 of the antisymmetric extension
// of the highpass band, that is highpass rows i - 5 .. i + 4. Mirrored rows
// are pointers to the rows they mirror; negated rows are copies.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "wavelet/blkcode.h"
#include "wavelet/filter_simd.h"

namespace corvane::stages {

// Samples per stored row: room for the kernels' reads and writes past the end.
inline std::size_t RowStride(std::size_t width) {
  return (width + kSimdPadding + 31) & ~std::size_t{31};
}

// Extended rows: ten samples of mirror images before a row and after it.
inline constexpr std::size_t kMargin = 10;

inline std::size_t Low(std::size_t n) { return (n + 2) >> 1; }
inline std::size_t High(std::size_t n) { return (n - 1) >> 1; }

// A region's size in an image of width W or height H.
inline std::size_t Width(const TreePath& region, std::size_t W) {
  return static_cast<std::size_t>(RegionWidth(region, static_cast<std::int32_t>(W)));
}
inline std::size_t Height(const TreePath& region, std::size_t H) {
  return static_cast<std::size_t>(RegionHeight(region, static_cast<std::int32_t>(H)));
}

inline std::int16_t Negated(std::int16_t x) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(x)));
}

// Fills the margins of the row of `width` samples at x with its mirror
// images: x[-1 - k] = x[k] and x[width + k] = x[width - 1 - k].
inline void Mirror(std::int16_t* x, std::size_t width) {
  for (std::size_t k = 0; k < kMargin; ++k) {
    x[-1 - static_cast<std::ptrdiff_t>(k)] = x[k];
    x[width + k] = x[width - 1 - k];
  }
}

// The same margins for a row just made of `source` (x[k] = sample(source[k])),
// read from the source: reading back what was just stored would wait for the
// stores.
template <typename Sample, typename Convert>
inline void MirrorFrom(std::int16_t* x, const Sample* source, std::size_t width, Convert sample) {
  if (width < kMargin) {
    Mirror(x, width);
    return;
  }
  for (std::size_t k = 0; k < kMargin; ++k) {
    x[-1 - static_cast<std::ptrdiff_t>(k)] = sample(source[k]);
    x[width + k] = sample(source[width - 1 - k]);
  }
}

// n % d for n and d below 2^32, by two multiplications with a reciprocal
// found once: the stages take a ring slot for every row, and on the short rows
// of the deep levels a division costs as much as filtering the row.
class RingModulus {
 public:
  RingModulus() = default;
  explicit RingModulus(std::size_t d)
      : d_(static_cast<std::uint32_t>(std::max<std::size_t>(d, 1))),
        reciprocal_(~std::uint64_t{0} / d_ + 1) {}
  std::size_t of(std::size_t n) const {
    assert(n <= UINT32_MAX);
    __extension__ using Wide = unsigned __int128;
    const std::uint64_t fraction = reciprocal_ * static_cast<std::uint32_t>(n);
    return static_cast<std::size_t>((Wide{fraction} * d_) >> 64);
  }

 private:
  std::uint32_t d_ = 1;
  std::uint64_t reciprocal_ = 0;
};

// Rows [begin, end).
struct RowRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool empty() const { return end <= begin; }
  bool contains(std::size_t row) const { return row >= begin && row < end; }
  std::size_t size() const { return empty() ? 0 : end - begin; }
  // The smallest range holding both.
  RowRange hull(const RowRange& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(begin, other.begin), std::max(end, other.end)};
  }
  RowRange within(std::size_t rows) const { return {std::min(begin, rows), std::min(end, rows)}; }
};

// The rows of `rows` that band `band` of `bands` takes: the bands take them
// in turn, in proportion, each exactly once.
inline RowRange BandShare(std::size_t rows, std::size_t band, std::size_t bands) {
  return {rows * band / bands, rows * (band + 1) / bands};
}

}  // namespace corvane::stages
