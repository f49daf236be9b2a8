// The inverse transform as a tree of combining stages. Each combination is a
// stage that rebuilds the rows of its parent on demand from the rows of its
// children (blocks, the areas of cut regions, or stages below), keeping the
// last ones in a small ring; the last stage of a tree hands its rows on:
// image rows plus 128, clamped, to the pixels or a sink, or coefficient rows
// to a cut region's area.
//
// A tree covers the regions under one region of the split tree, down to a
// given level, and all the rows of its last stage or those of one band of
// them: a band rebuilds its share of the last stage's row pairs, each stage
// below starting where the rows above first need it, so that the bands of an
// image run side by side and, together, rebuild every row exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/carver.h"
#include "wavelet/split_tree.h"
#include "wavelet/stage_rows.h"
#include "wavelet/transform_fast.h"

namespace corvane::stages {

// Where the last stage of a tree puts its rows.
struct TreeOutput {
  const OutputRows* pixels = nullptr;    // the image
  std::int16_t* coefficients = nullptr;  // or a cut region's area, rows of its width
};

class CombineStage;

// Rows a combination reads: the rows of a block or area, a row of zeros for
// every row (stride 0), or the rows a stage below rebuilds.
struct RowSource {
  const std::int16_t* base = nullptr;
  std::size_t stride = 0;
  CombineStage* stage = nullptr;

  // Makes rows up to rows - 1 available; the last hundred stay readable.
  void ensure(std::size_t rows) const;
  const std::int16_t* row(std::size_t r) const;
  // Rows first .. first + 9: straight from a stage's ring, or from the block.
  const std::int16_t* const* window(std::size_t first, const std::int16_t** rows) const;
};

class CombineStage {
 public:
  // The last stage of a tree (`last`) hands its rows on and keeps none.
  void layOut(Carver& carver, std::size_t width, std::size_t height, bool last);
  // `scratch`: four rows of the tree's widest; `output` for the last stage.
  void connect(const std::array<RowSource, kChildCount>& sources, const std::int16_t* zeros,
               std::int16_t* const* scratch, const TreeOutput* output);
  // Rebuilds rows from `row` (even) on, and row pairs below `pairs` only
  // (all of them unless limited); the rows of its children it first reads,
  // lowpass and highpass.
  void start(std::size_t row);
  void limit(std::size_t pairs) { limit_ = pairs; }
  std::size_t firstLowRow() const { return produced_ / 2; }
  std::size_t firstHighRow() const { return produced_ / 2 >= 5 ? produced_ / 2 - 5 : 0; }

  void ensure(std::size_t rows) {
    while (produced_ < rows) produceChunk();
  }
  std::size_t produced() const { return produced_; }
  std::size_t height() const { return height_; }
  const std::int16_t* row(std::size_t r) const;
  const std::int16_t* const* window(std::size_t first) const {
    return ringRows_ + (first & (ringSize_ - 1));
  }
  // The last stage's rows of pixels go to `output` from now on (a chunk for
  // a sink).
  void retarget(const TreeOutput* output) { output_ = output; }

 private:
  std::size_t half() const { return height_ >> 1; }
  std::size_t bandRows() const { return High(height_); }  // rows of children 2 and 3
  bool odd() const { return (height_ & 1) != 0; }

  void produceChunk();
  void copyNegated(std::size_t first, std::size_t last, std::size_t at);
  const std::int16_t* extended(std::size_t s, std::size_t j) const;
  const std::int16_t* const* window(std::size_t s, std::size_t i, const std::int16_t** e) const;
  void rebuildRows(std::size_t i, std::size_t lowNext, std::size_t rows);
  void rebuildRow(const std::int16_t* low, std::int16_t* e, std::size_t r) const;

  std::size_t width_ = 0, height_ = 0, stride_ = 0, ringSize_ = 0;
  std::array<RowSource, kChildCount> sources_{};
  std::array<bool, 2> zeroHigh_{};
  const std::int16_t* zeros_ = nullptr;
  std::int16_t* const* scratch_ = nullptr;
  const TreeOutput* output_ = nullptr;
  std::int16_t* ring_ = nullptr;
  const std::int16_t** ringRows_ = nullptr;
  std::array<std::array<std::int16_t*, 9>, 2> negated_{};
  std::size_t produced_ = 0, limit_ = 0;
  bool firstCopied_ = false, lastCopied_ = false;
};

class InverseTree {
 public:
  InverseTree(Carver& carver, std::size_t W, std::size_t H, TreeScope scope);

  // Where every stage reads its children, and where the last one puts its
  // rows; the dropped region is read from `region3` or as zeros.
  void connect(const BlockTable& Blocks, const std::int16_t* region3, const CutAreas& cuts,
               const TreeOutput& output);

  // The rows band `band` of `bands` rebuilds: its share of the last stage's
  // row pairs (the last band the last row of an odd height too), and from
  // where every stage below starts for them.
  void plan(std::size_t band, std::size_t bands);

  // Rebuilds the rows; stops when a sink takes no more.
  void run();

 private:
  TreeScope scope_;
  std::size_t W_;
  std::int16_t* zeros_ = nullptr;
  std::int16_t* scratch_[4] = {};
  std::uint8_t* chunk_ = nullptr;  // rows of pixels for a sink
  TreeOutput output_;
  OutputRows chunkRows_;
  TreeOutput chunkOutput_;
  std::size_t first_ = 0, end_ = 0;  // the last stage's rows
  std::array<CombineStage, kSplitRegionCount> stages_;
};

}  // namespace corvane::stages
