// The forward transform as a tree of split stages. Each split of the tree is
// a stage that takes the rows of its parent as they come, filters each row,
// keeps only the last rows in a small ring, and filters the columns of the
// ring as soon as enough rows are in. Its four children go straight to their
// place among the blocks, or to an area of their own (a region cut off the
// tree, to be split by another), or, as rows again, into the stage that
// splits them further. The first stage reads the pixels, level shift
// included, or the rows of a cut region's area.
//
// A tree covers the regions under one region of the split tree, down to a
// given level, and all the rows of the image or those of one band of it: a
// band forms its share of the rows of every block and area, and only the rows
// of the stages above that those need, so that the bands of an image run side
// by side and, together, fill every block exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/carver.h"
#include "wavelet/overflow_guard.h"
#include "wavelet/stage_rows.h"
#include "wavelet/transform_fast.h"

namespace corvane::stages {

// The regions a tree of stages covers: those within region `root` (an index
// into kSplitRegions) whose depth is below `depth`; their children at that
// depth are cut off to areas of their own.
struct TreeScope {
  std::size_t root = 0;
  std::uint8_t depth = kDeepestLevel + 1;

  bool covers(std::size_t region) const;
};

// Where the first stage of a tree takes its rows: the image, or a cut region's
// area of coefficients in rows of its width.
struct TreeInput {
  const InputRows* pixels = nullptr;
  const std::int16_t* coefficients = nullptr;
};

// The areas of the regions cut off a tree, by region index; null for others.
using CutAreas = std::array<std::int16_t*, kSplitRegionCount>;

// Blocks of more samples than this gather their sums row by row as they are
// written, while the rows are in the cache; smaller ones, whose rows are
// short, in one pass once they are complete.
inline constexpr std::size_t kSummedByRowsAbove = std::size_t{1} << 15;

// Where one child of a split goes.
struct ChildOutput {
  enum class Kind { Drop, Store, Split } kind = Kind::Drop;
  std::int16_t* base = nullptr;   // Store: the block or area, rows of the child's width
  int block = -1;                 // Store: the coded block whose sums are gathered, or -1
  class SplitStage* stage = nullptr;  // Split
};

// The rows a band of a stage takes in, forms, and hands each child.
struct StagePlan {
  RowRange input;   // parent rows
  RowRange output;  // output rows i, lowpass (and highpass where the band has one)
  std::array<RowRange, kChildCount> child;
};

class SplitStage {
 public:
  // A stage for a parent of width x height that is given at most maxPush rows
  // at a time. The first stage reads the pixels and stages nothing.
  void layOut(Carver& carver, std::size_t width, std::size_t height, std::size_t maxPush,
              bool staged);
  // Watches the split's outputs for values that leave 16 bits, where the
  // filters its parent's samples took leave any room for them.
  void watch(OverflowLog* log, FilterPath across, FilterPath down);
  void plan(const StagePlan& plan);

  // Most rows one push of this stage hands a child.
  std::size_t childPush() const { return stagingRows_ / 2 + 16; }
  std::size_t height() const { return height_; }
  const RowRange& input() const { return plan_.input; }

  std::array<ChildOutput, kChildCount> children;

  // Scratch of the tree the stage belongs to.
  struct Scratch {
    std::int16_t* line;            // an extended row of the parent
    std::int16_t* discard;         // an output row nobody takes
    BlockSumsTable* sums;          // of the blocks summed row by row
  };

  // The next `count` rows of the parent: from `feed` for the first stage,
  // rows of pixels (first row `feedFirst`) or of coefficients, else from the
  // staging rows the stage above has filled.
  void push(std::size_t count, const TreeInput* feed, const Scratch& scratch);

  // Where the parent puts staged row k: kMargin samples into it.
  std::int16_t* stagingRow(std::size_t k) const { return staging_ + k * stagingStride_ + kMargin; }

 private:
  void filterRow(std::size_t row, std::size_t k, const TreeInput* feed, std::int16_t* line);
  std::size_t readyRows() const;
  void emitReadyRows(const Scratch& scratch);
  std::size_t mirrored(std::ptrdiff_t j) const {
    const auto n = static_cast<std::ptrdiff_t>(height_);
    if (j < 0) return static_cast<std::size_t>(-1 - j);
    if (j >= n) return static_cast<std::size_t>(2 * n - 1 - j);
    return static_cast<std::size_t>(j);
  }
  void windowSlots(std::size_t i, std::size_t* slots) const;
  std::int16_t* destination(std::size_t c, std::size_t i, std::size_t begin,
                            std::size_t width) const;
  void emitRow(std::size_t i, std::size_t begin, const Scratch& scratch);

  std::size_t width_ = 0, height_ = 0;
  std::size_t ringRows_ = 0, lowStride_ = 0, highStride_ = 0;
  RingModulus ring_;
  std::int16_t* ringLow_ = nullptr;
  std::int16_t* ringHigh_ = nullptr;
  const std::int16_t** lowRows_ = nullptr;
  const std::int16_t** highRows_ = nullptr;
  std::size_t stagingRows_ = 0, stagingStride_ = 0;
  std::int16_t* staging_ = nullptr;
  std::int32_t* watchStorage_ = nullptr;
  StagePlan plan_;
  std::size_t received_ = 0;
  std::size_t emitted_ = 0;
  SplitWatch watch_;
  bool watchColumns_ = false;  // some output row of the chunk in hand may wrap
};

class ForwardTree {
 public:
  // Lays the tree's stages out for a W x H image, the first stage taking its
  // rows `chunkRows` at a time.
  ForwardTree(Carver& carver, std::size_t W, std::size_t H, TreeScope scope,
              std::size_t chunkRows);

  // Where the children of every stage go, and which stages are watched
  // (overflow_guard.h), unless `overflows` is null.
  void connect(const BlockTable& Blocks, std::int16_t* region3, const CutAreas& cuts,
               OverflowLog* overflows);

  // The rows that band `band` of `bands` forms: its shares of every block,
  // of every cut area and of region 3, and what the stages need for them.
  // One band of one forms them all.
  void plan(std::size_t band, std::size_t bands);

  // Runs the tree over its rows. A watched analysis stops at the first wrap
  // (the image will be mended and analysed again, and the outputs that
  // depend on the wrapped one are of no use); one whose source cannot read
  // its rows stops too.
  void run(const TreeInput& input);

  // Adds the sums this tree gathered of the blocks summed row by row.
  void addSums(BlockSumsTable& sums) const;

 private:
  void watch(SplitStage& stage, const TreePath& region);
  SplitStage::Scratch scratch() const { return {line_, discard_, sums_}; }

  TreeScope scope_;
  std::size_t chunkRows_;
  std::array<SplitStage, kSplitRegionCount> stages_{};
  std::int16_t* line_ = nullptr;     // the first stage's extended row
  std::int16_t* discard_ = nullptr;  // outputs no child of the band takes
  BlockSumsTable* sums_ = nullptr;
  std::uint8_t* input_ = nullptr;  // the chunk of rows read from a source
  OverflowLog* overflows_ = nullptr;
};

}  // namespace corvane::stages
