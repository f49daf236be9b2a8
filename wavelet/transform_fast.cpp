#include "wavelet/transform_fast.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "platform/carver.h"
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
// Rows of fewer samples than this in all are not worth waking other threads.
constexpr std::size_t kLeastSharedSamples = std::size_t{1} << 15;
// Blocks of more samples than this gather their sums row by row as they are
// written, while the rows are in the cache; smaller ones, whose rows are
// short, in one pass once they are complete.
constexpr std::size_t kSummedByRowsAbove = std::size_t{1} << 15;

// The rows [0, count) of `samples` samples each, split among the workers when
// there is enough of them; on one worker the task is called directly.
template <typename Task>
void ForRows(TaskRunner& runner, std::size_t count, std::size_t samples, const Task& task) {
  if (count == 0) return;
  if (runner.workers() == 1 || count * samples < kLeastSharedSamples) {
    task(std::size_t{0}, count, 0u);
    return;
  }
  runner.forRange(count, task);
}

// Samples per stored row: room for the kernels' reads and writes past the end.
std::size_t RowStride(std::size_t width) { return (width + kSimdPadding + 31) & ~std::size_t{31}; }

// Extended rows: ten samples of mirror images before a row and after it.
constexpr std::size_t kMargin = 10;

std::size_t Low(std::size_t n) { return (n + 2) >> 1; }
std::size_t High(std::size_t n) { return (n - 1) >> 1; }

// A region's size in an image of width W or height H.
std::size_t Width(const TreePath& region, std::size_t W) {
  return static_cast<std::size_t>(RegionWidth(region, static_cast<std::int32_t>(W)));
}
std::size_t Height(const TreePath& region, std::size_t H) {
  return static_cast<std::size_t>(RegionHeight(region, static_cast<std::int32_t>(H)));
}

std::int16_t Negated(std::int16_t x) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(x)));
}

// Fills the margins of the row of `width` samples at x with its mirror
// images: x[-1 - k] = x[k] and x[width + k] = x[width - 1 - k].
void Mirror(std::int16_t* x, std::size_t width) {
  for (std::size_t k = 0; k < kMargin; ++k) {
    x[-1 - static_cast<std::ptrdiff_t>(k)] = x[k];
    x[width + k] = x[width - 1 - k];
  }
}

// ---------------------------------------------------------------- forward

class SplitStage;

// Where one child of a split goes.
struct ChildOutput {
  enum class Kind { Drop, Store, Split } kind = Kind::Drop;
  std::int16_t* base = nullptr;  // Store: the block, rows of the child's width
  int block = -1;                // Store: the coded block whose sums are kept, or -1
  SplitStage* stage = nullptr;   // Split
};

class SplitStage {
 public:
  // A stage for a parent of width x height that is given at most maxPush rows
  // at a time. The first stage reads the pixels and stages nothing.
  void layOut(Carver& carver, std::size_t width, std::size_t height, std::size_t maxPush,
              bool staged) {
    width_ = width;
    height_ = height;
    // The output rows that wait for a push of n rows read back as far as
    // 19 rows before its first one.
    ringRows_ = std::min(maxPush + 20, height);
    lowStride_ = RowStride(Low(width));
    highStride_ = RowStride(High(width));
    ringLow_ = carver.take<std::int16_t>(ringRows_ * lowStride_);
    ringHigh_ = carver.take<std::int16_t>(ringRows_ * highStride_);
    // The rows of the ring by slot, the first twenty once more after the
    // last, so that the twenty rows an output reads are always side by side.
    lowRows_ = carver.take<const std::int16_t*>(ringRows_ + 20);
    highRows_ = carver.take<const std::int16_t*>(ringRows_ + 20);
    if (lowRows_ != nullptr) {
      for (std::size_t j = 0; j < ringRows_ + 20; ++j) {
        lowRows_[j] = ringLow_ + (j % ringRows_) * lowStride_;
        highRows_[j] = ringHigh_ + (j % ringRows_) * highStride_;
      }
    }
    stagingRows_ = std::min(maxPush, height);
    stagingStride_ = RowStride(width + 2 * kMargin);
    if (staged) staging_ = carver.take<std::int16_t>(stagingRows_ * stagingStride_);
    watchStorage_ = carver.take<std::int32_t>(SplitWatch::StorageFor(ringRows_));
    received_ = 0;
    emitted_ = 0;
  }

  // Watches the split's outputs for values that leave 16 bits, where the
  // filters its parent's samples took leave any room for them.
  void watch(OverflowLog* log, FilterPath across, FilterPath down) {
    if (MayLeaveRange(std::size_t{across.depth} + down.depth + 2))
      watch_ = SplitWatch(log, across, down, ringRows_, watchStorage_);
  }

  // Most rows one push of this stage hands a child.
  std::size_t childPush() const { return stagingRows_ / 2 + 16; }

  std::array<ChildOutput, kChildCount> children;

  // The next `count` rows of the parent: from `pixels` for the first stage,
  // else from the staging rows the stage above has filled. `sums` holds the
  // block sums of each worker.
  void push(std::size_t count, const InputRows* pixels, TaskRunner& runner, std::int16_t* const* lines,
            BlockSumsTable* sums) {
    assert(count <= stagingRows_);
    const std::size_t first = received_;
    ForRows(runner, count, width_, [&](std::size_t begin, std::size_t end, unsigned worker) {
      for (std::size_t k = begin; k < end; ++k) filterRow(first + k, k, pixels, lines[worker]);
    });
    received_ += count;
    emitReadyRows(runner, lines, sums);
  }

  // Where the parent puts staged row k: kMargin samples into it.
  std::int16_t* stagingRow(std::size_t k) const {
    return staging_ + k * stagingStride_ + kMargin;
  }

 private:
  void filterRow(std::size_t row, std::size_t k, const InputRows* pixels, std::int16_t* line) {
    std::int16_t* x = line + kMargin;
    std::int32_t largest = 0;  // measured only where watched
    if (pixels != nullptr) {
      PixelsToCoefficients(pixels->row(row), width_, x);
    } else {
      // Staged rows are extended where they lie.
      x = stagingRow(k);
      if (watch_.on()) largest = LargestMagnitude(x, width_);
    }
    Mirror(x, width_);
    std::int16_t* e = x - kMargin;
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

  void emitReadyRows(TaskRunner& runner, std::int16_t* const* lines, BlockSumsTable* sums) {
    const std::size_t begin = emitted_;
    const std::size_t end = readyRows();
    if (end <= begin) return;
    // Output rows begin .. end - 1 read parent rows 2 begin - 10 .. 2 end + 7
    // (mirrored ones among them).
    watchColumns_ = watch_.on() &&
                    watch_.columnsMayLeave(2 * begin >= 10 ? 2 * begin - 10 : 0,
                                           std::min(height_ - 1, 2 * end + 7));
    ForRows(runner, end - begin, 2 * width_, [&](std::size_t from, std::size_t to, unsigned worker) {
      for (std::size_t i = begin + from; i < begin + to; ++i) emitRow(i, begin, sums[worker]);
    });
    emitted_ = end;
    const std::size_t highEnd = std::min(end, High(height_));
    for (std::size_t c = 0; c < kChildCount; ++c) {
      if (children[c].kind != ChildOutput::Kind::Split) continue;
      const std::size_t stop = HighDownColumns(static_cast<std::uint8_t>(c)) ? highEnd : end;
      if (stop > begin) children[c].stage->push(stop - begin, nullptr, runner, lines, sums);
    }
  }

  std::size_t mirrored(std::ptrdiff_t j) const {
    const auto n = static_cast<std::ptrdiff_t>(height_);
    if (j < 0) return static_cast<std::size_t>(-1 - j);
    if (j >= n) return static_cast<std::size_t>(2 * n - 1 - j);
    return static_cast<std::size_t>(j);
  }

  // The ring slots of rows 2i - 10 .. 2i + 9, mirrored ones among them.
  void windowSlots(std::size_t i, std::size_t* slots) const {
    const auto first = static_cast<std::ptrdiff_t>(2 * i) - 10;
    for (std::size_t k = 0; k < 20; ++k)
      slots[k] = mirrored(first + static_cast<std::ptrdiff_t>(k)) % ringRows_;
  }

  // The twenty rows output i reads: away from the ends, twenty of the ring's
  // row pointers in a row; at the ends, mirrored rows gathered in `edge`.
  const std::int16_t* const* window(const std::int16_t* const* rows, std::size_t i,
                                    const std::int16_t** edge) const {
    if (2 * i >= 10 && 2 * i + 9 < height_) return rows + (2 * i - 10) % ringRows_;
    std::size_t slots[20];
    windowSlots(i, slots);
    for (std::size_t k = 0; k < 20; ++k) edge[k] = rows[slots[k]];
    return edge;
  }

  // Child c's row i: a staging row of the stage splitting it, or its row in
  // its block; null when the child is dropped.
  std::int16_t* destination(std::size_t c, std::size_t i, std::size_t begin,
                            std::size_t width) const {
    const ChildOutput& child = children[c];
    switch (child.kind) {
      case ChildOutput::Kind::Split: return child.stage->stagingRow(i - begin);
      case ChildOutput::Kind::Store: return child.base + i * width;
      case ChildOutput::Kind::Drop: return nullptr;
    }
    return nullptr;
  }

  RowSums* sumsOf(std::size_t c, BlockSumsTable& sums) const {
    const int block = children[c].block;
    return block >= 0 ? &sums[static_cast<std::size_t>(block)] : nullptr;
  }

  void emitRow(std::size_t i, std::size_t begin, BlockSumsTable& sums) {
    const std::int16_t* lowEdge[20];
    const std::int16_t* highEdge[20];
    const std::int16_t* const* low = window(lowRows_, i, lowEdge);
    const std::int16_t* const* high = window(highRows_, i, highEdge);
    const bool hasHigh = i < High(height_);
    if (watchColumns_) {
      std::size_t slots[20];
      windowSlots(i, slots);
      watch_.checkColumns(slots, low, Low(width_), high, High(width_), i, hasHigh);
    }
    const std::size_t lowWidth = Low(width_), highWidth = High(width_);
    AnalyzeColumns(low, lowWidth, destination(0, i, begin, lowWidth),
                   hasHigh ? destination(2, i, begin, lowWidth) : nullptr, sumsOf(0, sums),
                   sumsOf(2, sums));
    AnalyzeColumns(high, highWidth, destination(1, i, begin, highWidth),
                   hasHigh ? destination(3, i, begin, highWidth) : nullptr, sumsOf(1, sums),
                   sumsOf(3, sums));
  }

  std::size_t width_ = 0, height_ = 0;
  std::size_t ringRows_ = 0, lowStride_ = 0, highStride_ = 0;
  std::int16_t* ringLow_ = nullptr;
  std::int16_t* ringHigh_ = nullptr;
  const std::int16_t** lowRows_ = nullptr;
  const std::int16_t** highRows_ = nullptr;
  std::size_t stagingRows_ = 0, stagingStride_ = 0;
  std::int16_t* staging_ = nullptr;
  std::int32_t* watchStorage_ = nullptr;
  std::size_t received_ = 0;
  std::size_t emitted_ = 0;
  SplitWatch watch_;
  bool watchColumns_ = false;  // some output row of the chunk in hand may wrap
};

// One stage per region of the split tree, in its order: parents first, so
// that each stage is laid out for the rows its parent hands on.
class ForwardTree {
 public:
  ForwardTree(Carver& carver, std::size_t W, std::size_t H, unsigned workers) {
    std::array<std::size_t, kSplitRegionCount> pushed{};
    pushed[0] = kChunkRows;
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      SplitStage& stage = stages_[r];
      // The first stage reads the pixels and stages nothing.
      stage.layOut(carver, Width(region.path, W), Height(region.path, H), pushed[r], r != 0);
      for (std::size_t c = 0; c < kChildCount; ++c) {
        const TreeChild& child = region.children[c];
        if (child.kind == TreeChild::Kind::Region) pushed[child.index] = stage.childPush();
      }
    }
    workers_ = workers;
    lines_ = carver.take<std::int16_t*>(workers);
    for (unsigned w = 0; w < workers; ++w) {
      std::int16_t* line = carver.take<std::int16_t>(RowStride(W + 2 * kMargin));
      if (lines_ != nullptr) lines_[w] = line;
    }
    sums_ = carver.take<BlockSumsTable>(workers);
    input_ = carver.take<std::uint8_t>(kChunkRows * W);
  }

  // Where the children of every stage go, and which stages are watched.
  void connect(const BlockTable& Blocks, std::int16_t* region3, OverflowLog* overflows) {
    overflows_ = overflows;
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      SplitStage& stage = stages_[r];
      for (std::size_t c = 0; c < kChildCount; ++c) {
        const TreeChild& child = region.children[c];
        ChildOutput& output = stage.children[c];
        if (child.kind == TreeChild::Kind::Block) {
          const tBLOCK& block = Blocks[child.index];
          const bool byRows = std::size_t{block.width} * block.height > kSummedByRowsAbove;
          output = {ChildOutput::Kind::Store, block.blockbuf, byRows ? child.index : -1, nullptr};
        } else if (child.kind == TreeChild::Kind::Region) {
          output = {ChildOutput::Kind::Split, nullptr, -1, &stages_[child.index]};
        } else if (region3 != nullptr) {
          output = {ChildOutput::Kind::Store, region3, -1, nullptr};
        } else {
          output = {};
        }
      }
      if (overflows != nullptr) watch(stage, region.path);
    }
  }

  // A watched analysis stops at the first wrap: the image will be mended and
  // analysed again, and the outputs that depend on the wrapped one are of no
  // use. One that cannot read its rows stops as well.
  void run(const InputRows& image, TaskRunner& runner) {
    std::fill_n(sums_, workers_, BlockSumsTable{});
    for (std::size_t row = 0; row < image.height; row += kChunkRows) {
      const std::size_t count = std::min<std::size_t>(kChunkRows, image.height - row);
      InputRows chunk = image;
      if (image.source != nullptr) {
        if (!image.source->readRows(static_cast<std::uint32_t>(row),
                                    static_cast<std::uint32_t>(count), input_, image.width))
          return;
        chunk = {input_, image.width, image.width, image.height, nullptr, nullptr, row};
      }
      stages_[0].push(count, &chunk, runner, lines_, sums_);
      if (overflows_ != nullptr && !overflows_->empty()) return;
    }
  }

  // The sums of every coded block: over all workers, or of the whole block.
  void total(const BlockTable& Blocks, BlockSumsTable& sums) const {
    for (std::size_t k = 0; k < kCodedBlockCount; ++k) {
      const std::size_t samples = std::size_t{Blocks[k].width} * Blocks[k].height;
      if (samples <= kSummedByRowsAbove) {
        sums[k] = SumSamples(Blocks[k].blockbuf, samples);
        continue;
      }
      sums[k] = sums_[0][k];
      for (unsigned w = 1; w < workers_; ++w) AddSums(sums[k], sums_[w][k]);
    }
  }

 private:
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

  std::array<SplitStage, kSplitRegionCount> stages_;
  unsigned workers_ = 1;
  std::int16_t** lines_ = nullptr;  // per worker, the extended row of the first stage
  BlockSumsTable* sums_ = nullptr;  // per worker
  OverflowLog* overflows_ = nullptr;
  std::uint8_t* input_ = nullptr;  // the chunk of rows read from a source
};

// ---------------------------------------------------------------- inverse

class CombineStage;

// Rows a combination reads: the rows of a block, a row of zeros for every
// row (stride 0), or the rows a stage below rebuilds.
struct RowSource {
  const std::int16_t* base = nullptr;
  std::size_t stride = 0;
  CombineStage* stage = nullptr;

  // Makes rows 0 .. rows - 1 available; the last few hundred stay readable.
  void ensure(std::size_t rows, TaskRunner& runner) const;
  const std::int16_t* row(std::size_t r) const;
  // Rows first .. first + 9: straight from a stage's ring, or from the block.
  const std::int16_t* const* window(std::size_t first, const std::int16_t** rows) const;
};

class CombineStage {
 public:
  // The last stage (`toPixels`) rebuilds its rows straight into the image and
  // keeps none.
  void layOut(Carver& carver, std::size_t width, std::size_t height, bool toPixels) {
    width_ = width;
    height_ = height;
    stride_ = RowStride(width);
    // A consumer reads back over one chunk and ten rows, and one step of
    // this stage may run two chunks of rows ahead of what it asked for; a
    // power of two, so that a row's place is a mask away.
    ringRows_ = toPixels ? 0 : std::bit_ceil(std::min(3 * kChunkPairs + 32, height));
    ring_ = carver.take<std::int16_t>(ringRows_ * stride_);
    // The rows of the ring in order, the first ten once more after the last,
    // so that ten rows in a row are always side by side.
    const std::size_t pointers = toPixels ? 0 : ringRows_ + 10;
    ringRows = carver.take<const std::int16_t*>(pointers);
    if (ringRows != nullptr)
      for (std::size_t j = 0; j < pointers; ++j) ringRows[j] = ring_ + (j % ringRows_) * stride_;
    for (std::size_t s = 0; s < 2; ++s) {
      const std::size_t band = RowStride(s == 0 ? Low(width) : High(width));
      for (std::int16_t*& copy : negated_[s]) copy = carver.take<std::int16_t>(band);
    }
    produced_ = 0;
    lastCopied_ = false;
  }

  void connect(const std::array<RowSource, kChildCount>& sources, const std::int16_t* zeros,
               std::int16_t* const* scratch, const OutputRows* pixels) {
    sources_ = sources;
    // A highpass child that is all zeros (the dropped region, unless it is
    // given) takes no part in the column synthesis.
    for (std::size_t s = 0; s < 2; ++s)
      zeroHigh_[s] = sources[2 + s].stage == nullptr && sources[2 + s].stride == 0;
    zeros_ = zeros;
    scratch_ = scratch;
    pixels_ = pixels;
  }

  void ensure(std::size_t rows, TaskRunner& runner) {
    while (produced_ < rows) produceChunk(runner);
  }
  std::size_t produced() const { return produced_; }
  const std::int16_t* row(std::size_t r) const {
    assert(r < produced_ && r + ringRows_ >= produced_);
    return ring_ + (r & (ringRows_ - 1)) * stride_;
  }
  const std::int16_t* const* window(std::size_t first) const {
    return ringRows + (first & (ringRows_ - 1));
  }

  const std::int16_t** ringRows = nullptr;

 private:
  std::size_t half() const { return height_ >> 1; }
  std::size_t bandRows() const { return High(height_); }  // rows of children 2 and 3
  bool odd() const { return (height_ & 1) != 0; }

  void produceChunk(TaskRunner& runner) {
    const std::size_t i0 = produced_ / 2;
    const std::size_t i1 = std::min(half(), i0 + kChunkPairs);
    const std::size_t M = bandRows();
    for (std::size_t s = 0; s < 2; ++s) sources_[s].ensure(std::min(Low(height_), i1 + 1), runner);
    for (std::size_t s = 2; s < 4; ++s) sources_[s].ensure(std::min(M, i1 + 4), runner);
    if (i0 == 0) copyNegated(0, 4, 0);
    if (i1 + 4 >= M && !lastCopied_) {
      copyNegated(M >= 5 ? M - 5 : 0, M, 4);
      lastCopied_ = true;
    }
    ForRows(runner, i1 - i0, 2 * width_, [&](std::size_t from, std::size_t to, unsigned worker) {
      for (std::size_t i = i0 + from; i < i0 + to; ++i) rebuildPair(i, scratch_ + 4 * worker);
    });
    produced_ = 2 * i1;
    if (i1 == half() && odd()) {
      rebuildLast(scratch_);
      produced_ = height_;
    }
  }

  // Negated copies of highpass rows first .. last - 1 of children 2 and 3,
  // from slot `at` on (slots 0-3 the first rows, 4-8 the last ones).
  void copyNegated(std::size_t first, std::size_t last, std::size_t at) {
    for (std::size_t s = 0; s < 2; ++s) {
      if (zeroHigh_[s]) continue;
      const std::size_t width = s == 0 ? Low(width_) : High(width_);
      for (std::size_t k = first; k < last; ++k) {
        const std::int16_t* in = sources_[2 + s].row(k);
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
    if (j < M + 5) return sources_[2 + s].row(j - 5);
    if (j < M + 5 + even) return zeros_;
    const std::size_t t = j - (M + 5 + even);  // 0 .. 4: row M - 1 - t
    if (t >= M) return zeros_;                 // before the band: never used
    const std::size_t first = M >= 5 ? M - 5 : 0;
    return negated_[s][4 + (M - 1 - t) - first];
  }

  // Rows i .. i + 9 of the extension of child 2 + s: straight from the
  // child away from its ends.
  const std::int16_t* const* window(std::size_t s, std::size_t i, const std::int16_t** e) const {
    if (i >= 5 && i + 4 < bandRows()) return sources_[2 + s].window(i - 5, e);
    for (std::size_t k = 0; k < 10; ++k) e[k] = extended(s, i + k);
    return e;
  }

  // Column synthesis of both halves for output pair i (l1 = row i + 1), then
  // the row synthesis of each rebuilt row.
  // The highpass half of each rebuilt row goes where its extension will have
  // it, kBandStart samples into its scratch row, so the row synthesis needs
  // only the ends of the extension written around it.
  static constexpr std::size_t kBandStart = 5;

  void rebuildRows(std::size_t i, std::size_t lowNext, std::int16_t* const* scratch,
                   std::size_t rows) {
    for (std::size_t s = 0; s < 2; ++s) {
      const std::int16_t* rows[10];
      const std::int16_t* const* e = zeroHigh_[s] ? nullptr : window(s, i, rows);
      const std::size_t start = s == 0 ? 0 : kBandStart;
      SynthesizeColumns(e, sources_[s].row(i), sources_[s].row(lowNext),
                        s == 0 ? Low(width_) : High(width_), scratch[2 * s] + start,
                        scratch[2 * s + 1] + start);
    }
    for (std::size_t r = 0; r < rows; ++r) rebuildRow(scratch[r], scratch[2 + r], 2 * i + r);
  }

  void rebuildPair(std::size_t i, std::int16_t* const* scratch) {
    rebuildRows(i, i + 1, scratch, 2);
  }
  // The last row of an odd height: its lowpass row is its own mirror image.
  void rebuildLast(std::int16_t* const* scratch) { rebuildRows(half(), half(), scratch, 1); }

  // `e` holds the highpass band from e + kBandStart on.
  void rebuildRow(const std::int16_t* low, std::int16_t* e, std::size_t r) const {
    const std::size_t M = High(width_);
    const bool oddWidth = (width_ & 1) != 0;
    const std::int16_t* high = e + kBandStart;
    for (std::size_t k = 0; k < 4; ++k) e[k] = Negated(high[3 - k]);
    e[4] = 0;
    std::int16_t* tail = e + kBandStart + M;
    if (!oddWidth) *tail++ = 0;
    for (std::size_t t = 0; t < 5; ++t) tail[t] = t < M ? Negated(high[M - 1 - t]) : 0;
    if (pixels_ != nullptr) {
      SynthesizeRowToPixels(low, e, width_ >> 1, oddWidth, pixels_->row(r));
    } else {
      SynthesizeRow(low, e, width_ >> 1, oddWidth, ring_ + (r & (ringRows_ - 1)) * stride_);
    }
  }

  std::size_t width_ = 0, height_ = 0, stride_ = 0, ringRows_ = 0;
  std::array<RowSource, kChildCount> sources_{};
  std::array<bool, 2> zeroHigh_{};
  const std::int16_t* zeros_ = nullptr;
  std::int16_t* const* scratch_ = nullptr;  // per worker, four rows
  const OutputRows* pixels_ = nullptr;
  std::int16_t* ring_ = nullptr;
  std::array<std::array<std::int16_t*, 9>, 2> negated_{};
  std::size_t produced_ = 0;
  bool lastCopied_ = false;
};

void RowSource::ensure(std::size_t rows, TaskRunner& runner) const {
  if (stage != nullptr) stage->ensure(rows, runner);
}

const std::int16_t* RowSource::row(std::size_t r) const {
  return stage != nullptr ? stage->row(r) : base + r * stride;
}

const std::int16_t* const* RowSource::window(std::size_t first, const std::int16_t** rows) const {
  if (stage != nullptr) return stage->window(first);
  for (std::size_t k = 0; k < 10; ++k) rows[k] = base + (first + k) * stride;
  return rows;
}

// One stage per region of the split tree; a stage's sources are the blocks
// and the stages of its children, and the dropped region is given rows or
// zeros.
class InverseTree {
 public:
  InverseTree(Carver& carver, std::size_t W, std::size_t H, unsigned workers) : W_(W) {
    zeros_ = carver.take<std::int16_t>(RowStride(W));
    scratch_ = carver.take<std::int16_t*>(4 * std::size_t{workers});
    for (std::size_t k = 0; k < 4 * std::size_t{workers}; ++k) {
      std::int16_t* row = carver.take<std::int16_t>(RowStride(W));
      if (scratch_ != nullptr) scratch_[k] = row;
    }
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      stages_[r].layOut(carver, Width(region.path, W), Height(region.path, H), r == 0);
    }
    // One step of the last stage rebuilds a chunk of row pairs, and the last
    // row of an odd height with the last of them.
    output_ = carver.take<std::uint8_t>((2 * kChunkPairs + 1) * W);
  }

  void connect(const BlockTable& Blocks, const std::int16_t* region3, const OutputRows& image) {
    std::fill_n(zeros_, RowStride(W_), std::int16_t{0});
    pixels_ = image;
    const RowSource dropped = region3 != nullptr
                                  ? RowSource{region3, Width(kDroppedRegion, W_), nullptr}
                                  : RowSource{zeros_, 0, nullptr};
    for (std::size_t r = 0; r < kSplitRegionCount; ++r) {
      const SplitRegion& region = kSplitRegions[r];
      std::array<RowSource, kChildCount> sources{};
      for (std::size_t c = 0; c < kChildCount; ++c) {
        const TreeChild& child = region.children[c];
        if (child.kind == TreeChild::Kind::Block) {
          const tBLOCK& block = Blocks[child.index];
          sources[c] = {block.blockbuf, block.width, nullptr};
        } else if (child.kind == TreeChild::Kind::Region) {
          sources[c] = {nullptr, 0, &stages_[child.index]};
        } else {
          sources[c] = dropped;
        }
      }
      // Worker w's scratch rows are scratch_[4w .. 4w + 3].
      stages_[r].connect(sources, zeros_, scratch_, r == 0 ? &pixels_ : nullptr);
    }
  }

  // Stops when the sink, if any, takes no more rows.
  void run(TaskRunner& runner) {
    const std::size_t height = pixels_.height;
    GrayRowSink* sink = pixels_.sink;
    for (std::size_t row = 0; row < height; row = stages_[0].produced()) {
      if (sink != nullptr) pixels_ = {output_, W_, pixels_.width, pixels_.height, sink, row};
      stages_[0].ensure(std::min<std::size_t>(height, row + 2 * kChunkPairs), runner);
      const std::size_t made = stages_[0].produced() - row;
      if (sink != nullptr && !sink->writeRows(static_cast<std::uint32_t>(row),
                                              static_cast<std::uint32_t>(made), output_, W_))
        return;
    }
  }

 private:
  std::size_t W_;
  std::int16_t* zeros_ = nullptr;
  std::uint8_t* output_ = nullptr;  // the chunk of rows for a sink
  std::int16_t** scratch_ = nullptr;
  OutputRows pixels_;
  std::array<CombineStage, kSplitRegionCount> stages_;
};

template <typename Tree>
std::size_t TreeBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  Carver measure;
  Tree plan(measure, width, height, workers);
  return measure.used();
}

// Memory from the platform, from a cache line on.
class PlatformMemory {
 public:
  PlatformMemory(Platform& platform, std::size_t bytes) : block_(platform, bytes + kCacheLine) {}
  explicit operator bool() const { return static_cast<bool>(block_); }
  std::byte* data() const {
    const auto address = reinterpret_cast<std::uintptr_t>(block_.data());
    return block_.data() + (kCacheLine - address % kCacheLine) % kCacheLine;
  }

 private:
  MemoryBlock block_;
};

}  // namespace

std::size_t AnalysisBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  return TreeBytes<ForwardTree>(width, height, workers);
}

std::size_t SynthesisBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  return TreeBytes<InverseTree>(width, height, workers);
}

void StreamWaveletTransToBlks(std::byte* memory, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  Carver carver(memory);
  ForwardTree tree(carver, image.width, image.height, runner.workers());
  tree.connect(Blocks, region3, overflows);
  tree.run(image, runner);
  tree.total(Blocks, sums);
}

bool StreamWaveletTransToBlks(Platform& platform, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  const PlatformMemory memory(platform, AnalysisBytes(image.width, image.height, runner.workers()));
  if (!memory) return false;
  StreamWaveletTransToBlks(memory.data(), image, Blocks, region3, sums, runner, overflows);
  return true;
}

void StreamSynthesisToPixels(std::byte* memory, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner) {
  Carver carver(memory);
  InverseTree tree(carver, image.width, image.height, runner.workers());
  tree.connect(Blocks, region3, image);
  tree.run(runner);
}

bool StreamSynthesisToPixels(Platform& platform, const BlockTable& Blocks,
                             const std::int16_t* region3, const OutputRows& image,
                             TaskRunner& runner) {
  const PlatformMemory memory(platform, SynthesisBytes(image.width, image.height, runner.workers()));
  if (!memory) return false;
  StreamSynthesisToPixels(memory.data(), Blocks, region3, image, runner);
  return true;
}

}  // namespace corvane
