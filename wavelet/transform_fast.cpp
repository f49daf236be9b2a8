#include "wavelet/transform_fast.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "platform/memory_block.h"
#include "wavelet/overflow_guard.h"

// Row windows: analysis output i reads rows 2i - 10 .. 2i + 9 of the
// symmetric extension of its parent; synthesis output rows 2i and 2i + 1 read
// lowpass rows i and i + 1 and rows i .. i + 9 of the antisymmetric extension
// of the highpass band, that is highpass rows i - 5 .. i + 4. Mirrored rows
// are pointers to the rows they mirror; negated rows are copies.

namespace corvane {
namespace {

// Image rows taken in per step of the first split; the stages below take
// about half as many each level down.
constexpr std::size_t kChunkRows = 64;
// Row pairs rebuilt per step of a combination.
constexpr std::size_t kChunkPairs = 32;
constexpr std::size_t kAlignment = 64;
// Rows of fewer samples than this in all are not worth waking other threads.
constexpr std::size_t kLeastSharedSamples = std::size_t{1} << 15;

// The rows [0, count) of `samples` samples each, split among the workers when
// there is enough of them.
void ForRows(TaskRunner& runner, std::size_t count, std::size_t samples, const RangeTask& task) {
  if (count == 0) return;
  if (runner.workers() == 1 || count * samples < kLeastSharedSamples) {
    task(0, count, 0);
    return;
  }
  runner.forRange(count, task);
}

// Samples per stored row: room for the kernels' reads and writes past the end.
std::size_t RowStride(std::size_t width) { return (width + kSimdPadding + 31) & ~std::size_t{31}; }

std::size_t Low(std::size_t n) { return (n + 2) >> 1; }
std::size_t High(std::size_t n) { return (n - 1) >> 1; }

// A region's size in an image of width W or height H.
std::size_t Width(const TreePath& region, std::size_t W) {
  return static_cast<std::size_t>(RegionWidth(region, static_cast<std::int32_t>(W)));
}
std::size_t Height(const TreePath& region, std::size_t H) {
  return static_cast<std::size_t>(RegionHeight(region, static_cast<std::int32_t>(H)));
}

// All buffers of a transform come from one platform block. The stages are
// laid out twice: once without a block, to measure, then in the block.
class Arena {
 public:
  explicit Arena(std::byte* base) : base_(base) {}
  template <typename T>
  T* take(std::size_t count) {
    used_ = (used_ + kAlignment - 1) & ~(kAlignment - 1);
    T* taken = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    used_ += count * sizeof(T);
    return taken;
  }
  std::size_t used() const { return used_; }

 private:
  std::byte* base_;
  std::size_t used_ = 0;
};

// Scratch of one worker: an extended line and four rows.
struct Scratch {
  std::int16_t* line = nullptr;
  std::array<std::int16_t*, 4> rows{};
};

std::vector<Scratch> TakeScratch(Arena& arena, unsigned workers, std::size_t width) {
  std::vector<Scratch> scratch(workers);
  for (Scratch& s : scratch) {
    s.line = arena.take<std::int16_t>(RowStride(width + 20));
    for (std::int16_t*& row : s.rows) row = arena.take<std::int16_t>(RowStride(width));
  }
  return scratch;
}

std::int16_t Negated(std::int16_t x) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(x)));
}

// ---------------------------------------------------------------- forward

class SplitStage;

// Where one child of a split goes.
struct ChildOutput {
  enum class Kind { Drop, Store, Split } kind = Kind::Drop;
  std::int16_t* base = nullptr;      // Store: the block, rows of the child's width
  RowSums* rowSums = nullptr;        // Store: one per row of the block, or null
  SplitStage* stage = nullptr;       // Split
};

class SplitStage {
 public:
  // A stage for a parent of width x height that is given at most maxPush rows
  // at a time.
  // The first stage reads the pixels and stages nothing.
  void layOut(Arena& arena, std::size_t width, std::size_t height, std::size_t maxPush,
              bool staged = true) {
    width_ = width;
    height_ = height;
    ringRows_ = maxPush + 32;
    lowStride_ = RowStride(Low(width));
    highStride_ = RowStride(High(width));
    ringLow_ = arena.take<std::int16_t>(ringRows_ * lowStride_);
    ringHigh_ = arena.take<std::int16_t>(ringRows_ * highStride_);
    stagingRows_ = maxPush;
    stagingStride_ = RowStride(width);
    if (staged) staging_ = arena.take<std::int16_t>(stagingRows_ * stagingStride_);
  }

  // Watches the split's outputs for values that leave 16 bits, where the
  // filters its parent's samples took leave any room for them.
  void watch(OverflowLog* log, FilterPath across, FilterPath down) {
    if (MayLeaveRange(std::size_t{across.depth} + down.depth + 2))
      watch_ = SplitWatch(log, across, down, ringRows_);
  }

  // Most rows one push of this stage hands a child.
  std::size_t childPush() const { return stagingRows_ / 2 + 16; }
  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }

  std::array<ChildOutput, kChildCount> children;

  // The next `count` rows of the parent: from `pixels` for the first stage,
  // else from the staging rows the stage above has filled.
  void push(std::size_t count, const InputRows* pixels, TaskRunner& runner,
            std::vector<Scratch>& scratch) {
    assert(count <= stagingRows_);
    const std::size_t first = received_;
    ForRows(runner, count, width_, [&](std::size_t begin, std::size_t end, unsigned worker) {
      // The first stage has no staging rows: no row of them is formed.
      for (std::size_t k = begin; k < end; ++k)
        filterRow(first + k, pixels, pixels != nullptr ? nullptr : stagingRow(k),
                  scratch[worker]);
    });
    received_ += count;
    emitReadyRows(runner, scratch);
  }

  std::int16_t* stagingRow(std::size_t k) const { return staging_ + k * stagingStride_; }

 private:
  void filterRow(std::size_t row, const InputRows* pixels, const std::int16_t* staged,
                 Scratch& scratch) {
    std::int16_t* e = scratch.line;
    std::int16_t* x = e + 10;
    std::int32_t largest = 0;  // measured only where watched
    if (pixels != nullptr) {
      PixelsToCoefficients(pixels->row(row), width_, x);
    } else if (watch_.on()) {
      largest = CopyMeasured(staged, width_, x);
    } else {
      std::memcpy(x, staged, width_ * sizeof(std::int16_t));
    }
    for (std::size_t k = 0; k < 10; ++k) {
      e[9 - k] = x[k];
      x[width_ + k] = x[width_ - 1 - k];
    }
    const std::size_t slot = row % ringRows_;
    std::int16_t* low = ringLow_ + slot * lowStride_;
    std::int16_t* high = ringHigh_ + slot * highStride_;
    AnalyzeRow(e, Low(width_), High(width_), low, high);
    if (watch_.on())
      watch_.checkRow(e, row, largest, slot, low, Low(width_), high, High(width_));
  }

  // Lowpass row i needs rows up to 2i + 9; all are there once the last is.
  std::size_t readyRows() const {
    if (received_ == height_) return Low(height_);
    if (received_ < 10) return 0;
    return std::min(Low(height_), (received_ - 10) / 2 + 1);
  }

  void emitReadyRows(TaskRunner& runner, std::vector<Scratch>& scratch) {
    const std::size_t begin = emitted_;
    const std::size_t end = readyRows();
    if (end <= begin) return;
    // Output rows begin .. end - 1 read parent rows 2 begin - 10 .. 2 end + 7
    // (mirrored ones among them).
    watchColumns_ = watch_.on() &&
                    watch_.columnsMayLeave(2 * begin >= 10 ? 2 * begin - 10 : 0,
                                           std::min(height_ - 1, 2 * end + 7));
    ForRows(runner, end - begin, 2 * width_, [&](std::size_t from, std::size_t to, unsigned worker) {
      for (std::size_t i = begin + from; i < begin + to; ++i) emitRow(i, begin, scratch[worker]);
    });
    emitted_ = end;
    const std::size_t highEnd = std::min(end, High(height_));
    for (std::size_t c = 0; c < kChildCount; ++c) {
      if (children[c].kind != ChildOutput::Kind::Split) continue;
      const std::size_t stop = HighDownColumns(static_cast<std::uint8_t>(c)) ? highEnd : end;
      if (stop > begin) children[c].stage->push(stop - begin, nullptr, runner, scratch);
    }
  }

  std::size_t mirrored(std::ptrdiff_t j) const {
    const auto n = static_cast<std::ptrdiff_t>(height_);
    if (j < 0) return static_cast<std::size_t>(-1 - j);
    if (j >= n) return static_cast<std::size_t>(2 * n - 1 - j);
    return static_cast<std::size_t>(j);
  }

  std::int16_t* destination(std::size_t c, std::size_t i, std::size_t begin, Scratch& scratch) {
    const ChildOutput& child = children[c];
    if (child.kind == ChildOutput::Kind::Split) return child.stage->stagingRow(i - begin);
    return scratch.rows[c];
  }

  void store(std::size_t c, std::size_t i, std::size_t width, const Scratch& scratch) {
    const ChildOutput& child = children[c];
    if (child.kind != ChildOutput::Kind::Store) return;
    std::memcpy(child.base + i * width, scratch.rows[c], width * sizeof(std::int16_t));
    if (child.rowSums != nullptr) child.rowSums[i] = SumRow(scratch.rows[c], width);
  }

  void emitRow(std::size_t i, std::size_t begin, Scratch& scratch) {
    std::size_t slots[20];
    const std::int16_t* low[20];
    const std::int16_t* high[20];
    for (std::size_t k = 0; k < 20; ++k) {
      slots[k] = mirrored(static_cast<std::ptrdiff_t>(2 * i + k) - 10) % ringRows_;
      low[k] = ringLow_ + slots[k] * lowStride_;
      high[k] = ringHigh_ + slots[k] * highStride_;
    }
    const bool hasHigh = i < High(height_);
    if (watchColumns_) watch_.checkColumns(slots, low, Low(width_), high, High(width_), i, hasHigh);
    const bool keepLast = hasHigh && children[3].kind != ChildOutput::Kind::Drop;
    AnalyzeColumns(low, Low(width_), destination(0, i, begin, scratch),
                   hasHigh ? destination(2, i, begin, scratch) : nullptr);
    AnalyzeColumns(high, High(width_), destination(1, i, begin, scratch),
                   keepLast ? destination(3, i, begin, scratch) : nullptr);
    store(0, i, Low(width_), scratch);
    store(1, i, High(width_), scratch);
    if (hasHigh) store(2, i, Low(width_), scratch);
    if (keepLast) store(3, i, High(width_), scratch);
  }

  std::size_t width_ = 0, height_ = 0;
  std::size_t ringRows_ = 0, lowStride_ = 0, highStride_ = 0;
  std::int16_t* ringLow_ = nullptr;
  std::int16_t* ringHigh_ = nullptr;
  std::size_t stagingRows_ = 0, stagingStride_ = 0;
  std::int16_t* staging_ = nullptr;
  std::size_t received_ = 0;
  std::size_t emitted_ = 0;
  SplitWatch watch_;
  bool watchColumns_ = false;  // some output row of the chunk in hand may wrap
};

// One stage per region of the split tree, in its order: parents first, so
// that each stage is laid out for the rows its parent hands on.
class ForwardTree {
 public:
  ForwardTree(Arena& arena, const InputRows& image, const BlockTable& Blocks,
              std::int16_t* region3, OverflowLog* overflows, unsigned workers)
      : stages_(kSplitRegionCount), overflows_(overflows) {
    std::array<std::size_t, kSplitRegionCount> pushed{};
    pushed[0] = kChunkRows;
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      SplitStage& stage = stages_[r];
      // The first stage reads the pixels and stages nothing.
      stage.layOut(arena, Width(region.path, image.width), Height(region.path, image.height),
                   pushed[r], r != 0);
      for (std::size_t c = 0; c < kChildCount; ++c) {
        const TreeChild& child = region.children[c];
        if (child.kind == TreeChild::Kind::Block) {
          stage.children[c] = store(arena, Blocks, child.index);
        } else if (child.kind == TreeChild::Kind::Region) {
          stage.children[c] = {ChildOutput::Kind::Split, nullptr, nullptr, &stages_[child.index]};
          pushed[child.index] = stage.childPush();
        } else if (region3 != nullptr) {
          stage.children[c] = {ChildOutput::Kind::Store, region3, nullptr, nullptr};
        }
      }
      if (overflows != nullptr) watch(stage, region.path);
    }
    scratch_ = TakeScratch(arena, workers, image.width);
  }

  // A watched analysis stops at the first wrap: the image will be mended and
  // analysed again, and the outputs that depend on the wrapped one are of no
  // use.
  void run(const InputRows& image, TaskRunner& runner) {
    for (std::size_t row = 0; row < image.height; row += kChunkRows) {
      stages_[0].push(std::min(kChunkRows, image.height - row), &image, runner, scratch_);
      if (overflows_ != nullptr && !overflows_->empty()) return;
    }
  }

  // Per-row sums of every coded block.
  std::array<RowSums*, kCodedBlockCount> rowSums{};

 private:
  ChildOutput store(Arena& arena, const BlockTable& Blocks, std::size_t block) {
    rowSums[block] = arena.take<RowSums>(Blocks[block].height);
    return {ChildOutput::Kind::Store, Blocks[block].blockbuf, rowSums[block], nullptr};
  }

  // Watches a stage for outputs that leave 16 bits, knowing the filters its
  // region's samples took on the way down the tree.
  void watch(SplitStage& stage, const TreePath& region) {
    FilterPath across, down;
    for (std::uint8_t level = 0; level < region.depth; ++level) {
      across = across.then(HighAcrossRows(region.child[level]));
      down = down.then(HighDownColumns(region.child[level]));
    }
    stage.watch(overflows_, across, down);
  }

  std::vector<SplitStage> stages_;
  std::vector<Scratch> scratch_;
  OverflowLog* overflows_ = nullptr;
};

BlockSums Total(const RowSums* rows, std::size_t count) {
  BlockSums sums;
  for (std::size_t r = 0; r < count; ++r) {
    sums.sum += rows[r].sum;
    sums.squares += rows[r].squares;
    sums.min = std::min(sums.min, rows[r].min);
    sums.max = std::max(sums.max, rows[r].max);
  }
  return sums;
}

// ---------------------------------------------------------------- inverse

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Makes rows 0 .. rows - 1 available; the last few hundred stay readable.
  virtual void ensure(std::size_t rows, TaskRunner& runner) = 0;
  virtual const std::int16_t* row(std::size_t r) const = 0;
};

class BlockSource final : public RowSource {
 public:
  BlockSource(const std::int16_t* base, std::size_t width) : base_(base), width_(width) {}
  void ensure(std::size_t, TaskRunner&) override {}
  const std::int16_t* row(std::size_t r) const override { return base_ + r * width_; }

 private:
  const std::int16_t* base_;
  std::size_t width_;
};

class ZeroSource final : public RowSource {
 public:
  explicit ZeroSource(const std::int16_t* zeros) : zeros_(zeros) {}
  void ensure(std::size_t, TaskRunner&) override {}
  const std::int16_t* row(std::size_t) const override { return zeros_; }

 private:
  const std::int16_t* zeros_;
};

class CombineStage final : public RowSource {
 public:
  void layOut(Arena& arena, std::size_t width, std::size_t height, const std::int16_t* zeros,
              std::vector<Scratch>* scratch) {
    width_ = width;
    height_ = height;
    zeros_ = zeros;
    scratch_ = scratch;
    stride_ = RowStride(width);
    // A consumer reads back over one chunk and ten rows, and one step of
    // this stage may run two chunks of rows ahead of what it asked for.
    ringRows_ = 3 * kChunkPairs + 32;
    ring_ = arena.take<std::int16_t>(ringRows_ * stride_);
    for (std::size_t s = 0; s < 2; ++s) {
      const std::size_t band = RowStride(s == 0 ? Low(width) : High(width));
      for (std::int16_t*& copy : negated_[s]) copy = arena.take<std::int16_t>(band);
    }
  }

  std::array<RowSource*, kChildCount> sources{};
  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }

  void ensure(std::size_t rows, TaskRunner& runner) override {
    while (produced_ < rows) produceChunk(runner);
  }
  const std::int16_t* row(std::size_t r) const override {
    assert(r < produced_ && r + ringRows_ >= produced_);
    return ring_ + (r % ringRows_) * stride_;
  }

 private:
  std::size_t half() const { return height_ >> 1; }
  std::size_t bandRows() const { return High(height_); }  // rows of children 2 and 3
  bool odd() const { return (height_ & 1) != 0; }

  void produceChunk(TaskRunner& runner) {
    const std::size_t i0 = produced_ / 2;
    const std::size_t i1 = std::min(half(), i0 + kChunkPairs);
    const std::size_t M = bandRows();
    for (std::size_t s = 0; s < 2; ++s) sources[s]->ensure(std::min(Low(height_), i1 + 1), runner);
    for (std::size_t s = 2; s < 4; ++s) sources[s]->ensure(std::min(M, i1 + 4), runner);
    if (i0 == 0) copyNegated(0, 4, 0);
    if (i1 + 4 >= M && !lastCopied_) {
      copyNegated(M >= 5 ? M - 5 : 0, M, 4);
      lastCopied_ = true;
    }
    ForRows(runner, i1 - i0, 2 * width_, [&](std::size_t from, std::size_t to, unsigned worker) {
      for (std::size_t i = i0 + from; i < i0 + to; ++i) rebuildPair(i, (*scratch_)[worker]);
    });
    produced_ = 2 * i1;
    if (i1 == half() && odd()) {
      rebuildLast((*scratch_)[0]);
      produced_ = height_;
    }
  }

  // Negated copies of highpass rows first .. last - 1 of children 2 and 3,
  // from slot `at` on (slots 0-3 the first rows, 4-8 the last ones).
  void copyNegated(std::size_t first, std::size_t last, std::size_t at) {
    for (std::size_t s = 0; s < 2; ++s) {
      const std::size_t width = s == 0 ? Low(width_) : High(width_);
      for (std::size_t k = first; k < last; ++k) {
        const std::int16_t* in = sources[2 + s]->row(k);
        std::int16_t* out = negated_[s][at + k - first];
        for (std::size_t c = 0; c < width; ++c) out[c] = Negated(in[c]);
      }
    }
  }

  // Row j of the antisymmetric extension of child 2 + s: -y[3] .. -y[0], 0,
  // y[0] .. y[M - 1], 0 when the parent's height is even, -y[M - 1] ..
  // -y[M - 5].
  const std::int16_t* extended(std::size_t s, std::size_t j) const {
    const std::size_t M = bandRows();
    const std::size_t even = odd() ? 0 : 1;
    if (j < 4) return negated_[s][3 - j];
    if (j == 4) return zeros_;
    if (j < M + 5) return sources[2 + s]->row(j - 5);
    if (j < M + 5 + even) return zeros_;
    const std::size_t t = j - (M + 5 + even);  // 0 .. 4: row M - 1 - t
    if (t >= M) return zeros_;                 // before the band: never used
    const std::size_t first = M >= 5 ? M - 5 : 0;
    return negated_[s][4 + (M - 1 - t) - first];
  }

  // Column synthesis of both halves for output pair i (l1 = row i + 1), then
  // the row synthesis of each rebuilt row.
  // The highpass half of each rebuilt row goes where its extension will have
  // it, kBandStart samples into its scratch row, so the row synthesis needs
  // only the ends of the extension written around it.
  static constexpr std::size_t kBandStart = 5;

  void rebuildRows(std::size_t i, std::size_t lowNext, Scratch& scratch, std::size_t rows) {
    for (std::size_t s = 0; s < 2; ++s) {
      const std::int16_t* e[10];
      for (std::size_t k = 0; k < 10; ++k) e[k] = extended(s, i + k);
      const std::size_t start = s == 0 ? 0 : kBandStart;
      SynthesizeColumns(e, sources[s]->row(i), sources[s]->row(lowNext),
                        s == 0 ? Low(width_) : High(width_), scratch.rows[2 * s] + start,
                        scratch.rows[2 * s + 1] + start);
    }
    for (std::size_t r = 0; r < rows; ++r)
      rebuildRow(scratch.rows[r], scratch.rows[2 + r], ring_ + ((2 * i + r) % ringRows_) * stride_);
  }

  void rebuildPair(std::size_t i, Scratch& scratch) { rebuildRows(i, i + 1, scratch, 2); }
  // The last row of an odd height: its lowpass row is its own mirror image.
  void rebuildLast(Scratch& scratch) { rebuildRows(half(), half(), scratch, 1); }

  // `e` holds the highpass band from e + kBandStart on.
  void rebuildRow(const std::int16_t* low, std::int16_t* e, std::int16_t* out) const {
    const std::size_t M = High(width_);
    const bool oddWidth = (width_ & 1) != 0;
    const std::int16_t* high = e + kBandStart;
    for (std::size_t k = 0; k < 4; ++k) e[k] = Negated(high[3 - k]);
    e[4] = 0;
    std::int16_t* tail = e + kBandStart + M;
    if (!oddWidth) *tail++ = 0;
    for (std::size_t t = 0; t < 5; ++t) tail[t] = t < M ? Negated(high[M - 1 - t]) : 0;
    SynthesizeRow(low, e, width_ >> 1, oddWidth, out);
  }

  std::size_t width_ = 0, height_ = 0, stride_ = 0, ringRows_ = 0;
  const std::int16_t* zeros_ = nullptr;
  std::vector<Scratch>* scratch_ = nullptr;
  std::int16_t* ring_ = nullptr;
  std::array<std::array<std::int16_t*, 9>, 2> negated_{};
  std::size_t produced_ = 0;
  bool lastCopied_ = false;
};

// One stage per region of the split tree; a stage's sources are the blocks
// and the stages of its children, and the dropped region is given rows or
// zeros.
class InverseTree {
 public:
  InverseTree(Arena& arena, const BlockTable& Blocks, const std::int16_t* region3,
              std::size_t W, std::size_t H, unsigned workers)
      : stages_(kSplitRegionCount) {
    zeros_ = arena.take<std::int16_t>(RowStride(W));
    scratch_ = TakeScratch(arena, workers, W);
    for (std::size_t k = 0; k < kCodedBlockCount; ++k)
      blocks_.emplace_back(Blocks[k].blockbuf, Blocks[k].width);
    region3Block_ = BlockSource(region3, Width(kDroppedRegion, W));
    zero_ = ZeroSource(zeros_);
    RowSource* const dropped = region3 != nullptr ? static_cast<RowSource*>(&region3Block_) : &zero_;
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      CombineStage& stage = stages_[r];
      stage.layOut(arena, Width(region.path, W), Height(region.path, H), zeros_, &scratch_);
      for (std::size_t c = 0; c < kChildCount; ++c) {
        const TreeChild& child = region.children[c];
        stage.sources[c] = child.kind == TreeChild::Kind::Block    ? &blocks_[child.index]
                           : child.kind == TreeChild::Kind::Region ? &stages_[child.index]
                                                                    : dropped;
      }
    }
  }

  void run(const OutputRows& image, TaskRunner& runner) {
    CombineStage& root = stages_[0];
    for (std::size_t row = 0; row < image.height; row += 2 * kChunkPairs) {
      const std::size_t end = std::min<std::size_t>(image.height, row + 2 * kChunkPairs);
      root.ensure(end, runner);
      ForRows(runner, end - row, image.width, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t r = row + from; r < row + to; ++r)
          CoefficientsToPixels(root.row(r), image.width, image.pixels + r * image.stride);
      });
    }
  }

 private:
  const std::int16_t* zeros_ = nullptr;
  std::vector<Scratch> scratch_;
  std::vector<BlockSource> blocks_;
  BlockSource region3Block_{nullptr, 0};
  ZeroSource zero_{nullptr};
  std::vector<CombineStage> stages_;
};

// Lays the tree out once to measure, then in one platform block.
template <typename Tree, typename Rows, typename... Args>
bool RunInArena(Platform& platform, const Rows& image, TaskRunner& runner,
                const std::function<void(Tree&)>& after, Args&&... args) {
  std::size_t bytes = 0;
  {
    Arena measure(nullptr);
    Tree plan(measure, args..., runner.workers());
    bytes = measure.used();
  }
  const MemoryBlock memory(platform, bytes);
  if (!memory) return false;
  Arena arena(memory.data());
  Tree tree(arena, args..., runner.workers());
  tree.run(image, runner);
  if (after) after(tree);
  return true;
}

}  // namespace

bool StreamWaveletTransToBlks(Platform& platform, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  const std::function<void(ForwardTree&)> total = [&](ForwardTree& tree) {
    for (std::size_t k = 0; k < kCodedBlockCount; ++k)
      sums[k] = Total(tree.rowSums[k], Blocks[k].height);
  };
  return RunInArena<ForwardTree>(platform, image, runner, total, image, Blocks, region3, overflows);
}

bool StreamSynthesisToPixels(Platform& platform, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner) {
  return RunInArena<InverseTree>(platform, image, runner, {}, Blocks, region3,
                                 std::size_t{image.width}, std::size_t{image.height});
}

}  // namespace corvane
