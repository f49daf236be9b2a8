#include "wavelet/split_tree.h"

#include <cassert>
#include <cstring>

namespace corvane::stages {

bool TreeScope::covers(std::size_t region) const {
  const TreePath& path = kSplitRegions[region].path;
  return path.depth < depth && path.within(kSplitRegions[root].path);
}

// ---------------------------------------------------------------- a stage

void SplitStage::layOut(Carver& carver, std::size_t width, std::size_t height,
                        std::size_t maxPush, bool staged) {
  width_ = width;
  height_ = height;
  // The output rows that wait for a push of n rows read back as far as 19
  // rows before its first one.
  ringRows_ = std::min(maxPush + 20, height);
  ring_ = RingModulus(ringRows_);
  lowStride_ = RowStride(Low(width));
  highStride_ = RowStride(High(width));
  ringLow_ = carver.take<std::int16_t>(ringRows_ * lowStride_);
  ringHigh_ = carver.take<std::int16_t>(ringRows_ * highStride_);
  // The rows of the ring by slot, the first twenty once more after the
  // last, so that the twenty rows an output reads are always side by side.
  lowRows_ = carver.take<const std::int16_t*>(ringRows_ + 20);
  highRows_ = carver.take<const std::int16_t*>(ringRows_ + 20);
  if (lowRows_ != nullptr) {
    for (std::size_t j = 0, slot = 0; j < ringRows_ + 20; ++j) {
      lowRows_[j] = ringLow_ + slot * lowStride_;
      highRows_[j] = ringHigh_ + slot * highStride_;
      slot = slot + 1 == ringRows_ ? 0 : slot + 1;
    }
  }
  stagingRows_ = std::min(maxPush, height);
  stagingStride_ = RowStride(width + 2 * kMargin);
  if (staged) staging_ = carver.take<std::int16_t>(stagingRows_ * stagingStride_);
  watchStorage_ = carver.take<std::int32_t>(SplitWatch::StorageFor(ringRows_));
}

void SplitStage::watch(OverflowLog* log, FilterPath across, FilterPath down) {
  if (MayLeaveRange(std::size_t{across.depth} + down.depth + 2))
    watch_ = SplitWatch(log, across, down, ringRows_, watchStorage_);
}

void SplitStage::plan(const StagePlan& plan) {
  plan_ = plan;
  received_ = plan.input.begin;
  emitted_ = plan.output.begin;
}

void SplitStage::push(std::size_t count, const TreeInput* feed, const Scratch& scratch) {
  assert(count <= stagingRows_);
  for (std::size_t k = 0; k < count; ++k) filterRow(received_ + k, k, feed, scratch.line);
  received_ += count;
  emitReadyRows(scratch);
}

void SplitStage::filterRow(std::size_t row, std::size_t k, const TreeInput* feed,
                           std::int16_t* line) {
  std::int16_t* x = line + kMargin;
  std::int32_t largest = 0;  // measured only where watched
  if (feed != nullptr && feed->pixels != nullptr) {
    const std::uint8_t* pixels = feed->pixels->row(row);
    PixelsToCoefficients(pixels, width_, x);
    MirrorFrom(x, pixels, width_,
               [](std::uint8_t p) { return static_cast<std::int16_t>(p - 128); });
  } else if (feed != nullptr) {
    // A cut area's rows are copied, staged rows extended where they lie.
    const std::int16_t* source = feed->coefficients + row * width_;
    std::memcpy(x, source, width_ * sizeof(std::int16_t));
    MirrorFrom(x, source, width_, [](std::int16_t c) { return c; });
    if (watch_.on()) largest = LargestMagnitude(x, width_);
  } else {
    x = stagingRow(k);
    Mirror(x, width_);
    if (watch_.on()) largest = LargestMagnitude(x, width_);
  }
  std::int16_t* e = x - kMargin;
  const std::size_t slot = ring_.of(row);
  std::int16_t* low = ringLow_ + slot * lowStride_;
  std::int16_t* high = ringHigh_ + slot * highStride_;
  AnalyzeRow(e, Low(width_), High(width_), low, high);
  if (watch_.on()) watch_.checkRow(e, row, largest, slot, low, Low(width_), high, High(width_));
}

// Lowpass row i needs rows up to 2i + 9; all are there once the last is.
std::size_t SplitStage::readyRows() const {
  if (received_ == plan_.input.end) return plan_.output.end;
  if (received_ < 10) return plan_.output.begin;
  return std::min(plan_.output.end, (received_ - 10) / 2 + 1);
}

void SplitStage::emitReadyRows(const Scratch& scratch) {
  const std::size_t begin = emitted_;
  const std::size_t end = readyRows();
  if (end <= begin) return;
  // Output rows begin .. end - 1 read parent rows 2 begin - 10 .. 2 end + 7
  // (mirrored ones among them).
  watchColumns_ = watch_.on() &&
                  watch_.columnsMayLeave(2 * begin >= 10 ? 2 * begin - 10 : 0,
                                         std::min(height_ - 1, 2 * end + 7));
  for (std::size_t i = begin; i < end; ++i) emitRow(i, begin, scratch);
  emitted_ = end;
  for (std::size_t c = 0; c < kChildCount; ++c) {
    if (children[c].kind != ChildOutput::Kind::Split) continue;
    const RowRange& taken = plan_.child[c];
    const std::size_t first = std::max(begin, taken.begin), stop = std::min(end, taken.end);
    if (stop > first) children[c].stage->push(stop - first, nullptr, scratch);
  }
}

// The ring slots of rows 2i - 10 .. 2i + 9, mirrored ones among them.
void SplitStage::windowSlots(std::size_t i, std::size_t* slots) const {
  const auto first = static_cast<std::ptrdiff_t>(2 * i) - 10;
  for (std::size_t k = 0; k < 20; ++k)
    slots[k] = ring_.of(mirrored(first + static_cast<std::ptrdiff_t>(k)));
}

// Child c's row i: a staging row of the stage splitting it, or its row in its
// block or area; null when the band gives the child no row i.
inline std::int16_t* SplitStage::destination(std::size_t c, std::size_t i, std::size_t begin,
                                             std::size_t width) const {
  const ChildOutput& child = children[c];
  const RowRange& taken = plan_.child[c];
  if (!taken.contains(i)) return nullptr;
  switch (child.kind) {
    case ChildOutput::Kind::Split: return child.stage->stagingRow(i - std::max(begin, taken.begin));
    case ChildOutput::Kind::Store: return child.base + i * width;
    case ChildOutput::Kind::Drop: return nullptr;
  }
  return nullptr;
}

void SplitStage::emitRow(std::size_t i, std::size_t begin, const Scratch& scratch) {
  // The twenty rows output i reads: away from the ends, twenty of the ring's
  // row pointers in a row; at the ends, mirrored rows gathered, the slots
  // found once for both halves.
  const std::int16_t* lowEdge[20];
  const std::int16_t* highEdge[20];
  const std::int16_t* const* low = lowEdge;
  const std::int16_t* const* high = highEdge;
  std::size_t slots[20];
  const bool inside = 2 * i >= 10 && 2 * i + 9 < height_;
  if (inside) {
    const std::size_t first = ring_.of(2 * i - 10);
    low = lowRows_ + first;
    high = highRows_ + first;
  } else {
    windowSlots(i, slots);
    for (std::size_t k = 0; k < 20; ++k) {
      lowEdge[k] = lowRows_[slots[k]];
      highEdge[k] = highRows_[slots[k]];
    }
  }
  const bool hasHigh = i < High(height_);
  if (watchColumns_) {
    if (inside) windowSlots(i, slots);
    watch_.checkColumns(slots, low, Low(width_), high, High(width_), i, hasHigh);
  }
  const auto sumsOf = [&](std::size_t c) -> RowSums* {
    const int block = children[c].block;
    return block >= 0 ? &(*scratch.sums)[static_cast<std::size_t>(block)] : nullptr;
  };
  // Each half of the ring gives a lowpass row to child 0 or 1 and a highpass
  // row to child 2 or 3; a lowpass row only the band's highpass child wants
  // is formed all the same, and dropped.
  for (std::size_t half = 0; half < 2; ++half) {
    const std::size_t width = half == 0 ? Low(width_) : High(width_);
    std::int16_t* lowOut = destination(half, i, begin, width);
    std::int16_t* highOut = hasHigh ? destination(2 + half, i, begin, width) : nullptr;
    if (lowOut == nullptr && highOut == nullptr) continue;
    AnalyzeColumns(half == 0 ? low : high, width, lowOut != nullptr ? lowOut : scratch.discard,
                   highOut, lowOut != nullptr ? sumsOf(half) : nullptr,
                   highOut != nullptr ? sumsOf(2 + half) : nullptr);
  }
}

// ---------------------------------------------------------------- the tree

ForwardTree::ForwardTree(Carver& carver, std::size_t W, std::size_t H, TreeScope scope,
                         std::size_t chunkRows)
    : scope_(scope), chunkRows_(chunkRows) {
  // Parents come before their children in the split tree's order, so each
  // stage is laid out for the rows its parent hands on.
  std::array<std::size_t, kSplitRegionCount> pushed{};
  pushed[scope.root] = chunkRows;
  for (std::size_t r = scope.root; r < kSplitRegionCount; ++r) {
    if (!scope.covers(r)) continue;
    const SplitRegion& region = kSplitRegions[r];
    SplitStage& stage = stages_[r];
    stage.layOut(carver, Width(region.path, W), Height(region.path, H), pushed[r], r != scope.root);
    for (std::size_t c = 0; c < kChildCount; ++c) {
      const TreeChild& child = region.children[c];
      if (child.kind == TreeChild::Kind::Region) pushed[child.index] = stage.childPush();
    }
  }
  const std::size_t rootWidth = Width(kSplitRegions[scope.root].path, W);
  line_ = carver.take<std::int16_t>(RowStride(rootWidth + 2 * kMargin));
  discard_ = carver.take<std::int16_t>(RowStride(rootWidth));
  sums_ = carver.take<BlockSumsTable>(1);
  if (scope.root == 0) input_ = carver.take<std::uint8_t>(chunkRows * W);
}

void ForwardTree::connect(const BlockTable& Blocks, std::int16_t* region3, const CutAreas& cuts,
                          OverflowLog* overflows) {
  overflows_ = overflows;
  for (std::size_t r = scope_.root; r < kSplitRegionCount; ++r) {
    if (!scope_.covers(r)) continue;
    const SplitRegion& region = kSplitRegions[r];
    SplitStage& stage = stages_[r];
    for (std::size_t c = 0; c < kChildCount; ++c) {
      const TreeChild& child = region.children[c];
      ChildOutput& output = stage.children[c];
      if (child.kind == TreeChild::Kind::Block) {
        const tBLOCK& block = Blocks[child.index];
        const bool byRows = std::size_t{block.width} * block.height > kSummedByRowsAbove;
        output = {ChildOutput::Kind::Store, block.blockbuf, byRows ? child.index : -1, nullptr};
      } else if (child.kind == TreeChild::Kind::Region && scope_.covers(child.index)) {
        output = {ChildOutput::Kind::Split, nullptr, -1, &stages_[child.index]};
      } else if (child.kind == TreeChild::Kind::Region) {
        output = {ChildOutput::Kind::Store, cuts[child.index], -1, nullptr};
      } else if (region3 != nullptr) {
        output = {ChildOutput::Kind::Store, region3, -1, nullptr};
      } else {
        output = {};
      }
    }
    if (overflows != nullptr) watch(stage, region.path);
  }
}

// Children first: a stored child takes the band's share of its rows, a split
// child what its own stage takes in; a stage forms every output row one of
// its children takes, and takes in the rows those read (a lowpass output
// reads 2i - 10 .. 2i + 9, more than a highpass one).
void ForwardTree::plan(std::size_t band, std::size_t bands) {
  for (std::size_t r = kSplitRegionCount; r-- > scope_.root;) {
    if (!scope_.covers(r)) continue;
    SplitStage& stage = stages_[r];
    StagePlan plan;
    const std::size_t h = stage.height();
    for (std::size_t c = 0; c < kChildCount; ++c) {
      const ChildOutput& output = stage.children[c];
      const std::size_t rows = HighDownColumns(static_cast<std::uint8_t>(c)) ? High(h) : Low(h);
      if (output.kind == ChildOutput::Kind::Store) plan.child[c] = BandShare(rows, band, bands);
      if (output.kind == ChildOutput::Kind::Split) plan.child[c] = output.stage->input();
      plan.output = plan.output.hull(plan.child[c]);
    }
    if (!plan.output.empty()) {
      const std::size_t first = 2 * plan.output.begin;
      plan.input = RowRange{first >= 10 ? first - 10 : 0, 2 * plan.output.end + 8}.within(h);
    }
    stage.plan(plan);
  }
}

void ForwardTree::run(const TreeInput& input) {
  *sums_ = BlockSumsTable{};
  SplitStage& first = stages_[scope_.root];
  const RowRange rows = first.input();
  for (std::size_t row = rows.begin; row < rows.end; row += chunkRows_) {
    const std::size_t count = std::min(chunkRows_, rows.end - row);
    TreeInput feed = input;
    InputRows chunk;
    if (input.pixels != nullptr && input.pixels->source != nullptr) {
      const InputRows& image = *input.pixels;
      if (!image.source->readRows(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(count),
                                  input_, image.width))
        return;
      chunk = {input_, image.width, image.width, image.height, nullptr, nullptr, row};
      feed.pixels = &chunk;
    }
    first.push(count, &feed, scratch());
    if (overflows_ != nullptr && !overflows_->empty()) return;
  }
}

void ForwardTree::addSums(BlockSumsTable& sums) const {
  for (std::size_t k = 0; k < kCodedBlockCount; ++k) AddSums(sums[k], (*sums_)[k]);
}

// Watches a stage for outputs that leave 16 bits, knowing the filters its
// region's samples took on the way down the tree.
void ForwardTree::watch(SplitStage& stage, const TreePath& region) {
  FilterPath across, down;
  for (std::uint8_t level = 0; level < region.depth; ++level) {
    across = across.then(HighAcrossRows(region.child[level]));
    down = down.then(HighDownColumns(region.child[level]));
  }
  stage.watch(overflows_, across, down);
}

}  // namespace corvane::stages
