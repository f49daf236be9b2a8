#include "wavelet/transform_fast.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/carver.h"
#include "platform/memory_block.h"
#include "wavelet/overflow_guard.h"
#include "wavelet/split_tree.h"
#include "wavelet/stage_rows.h"

namespace corvane {
namespace {

using namespace stages;

// Image rows taken in per step of the first split; the stages below take
// about half as many each level down. Bands take fewer, for smaller rings.
constexpr std::size_t kChunkRows = 64;
constexpr std::size_t kBandChunkRows = 32;
// Row pairs rebuilt per step of a combination.
constexpr std::size_t kChunkPairs = 32;
// Rows of fewer samples than this in all are not worth waking other threads.
constexpr std::size_t kLeastSharedSamples = std::size_t{1} << 15;
// Threads share an analysis by bands of the image, each band forming its
// share of the two top levels of the split tree, whose regions below are cut
// off and split apart afterwards, one by a thread. Smaller images, and bands
// lower than this, do not make up for the rows the bands form twice at their
// edges and the waking of the threads.
constexpr std::size_t kLeastBandedPixels = 0;
constexpr std::size_t kLeastBandRows = 128;
constexpr std::size_t kMostBands = 64;
constexpr std::uint8_t kBandedDepth = 2;

constexpr std::size_t CountCutRegions() {
  std::size_t count = 0;
  for (const SplitRegion& region : kSplitRegions) count += region.path.depth == kBandedDepth;
  return count;
}
constexpr std::size_t kCutCount = CountCutRegions();

constexpr std::array<std::size_t, kCutCount> CutRegions() {
  std::array<std::size_t, kCutCount> cuts{};
  std::size_t count = 0;
  for (std::size_t r = 0; r < kSplitRegionCount; ++r)
    if (kSplitRegions[r].path.depth == kBandedDepth) cuts[count++] = r;
  return cuts;
}
constexpr std::array<std::size_t, kCutCount> kCutRegions = CutRegions();

std::size_t BandCount(std::size_t width, std::size_t height, unsigned workers) {
  if (workers < 2 || width * height < kLeastBandedPixels) return 1;
  return std::clamp<std::size_t>(height / kLeastBandRows, 1, std::min<std::size_t>(workers, kMostBands));
}

// An object carved out of the working memory, its own buffers after it; when
// measuring, one on the stack lays the buffers out and none is returned.
template <typename Tree, typename... Args>
Tree* MakeTree(Carver& carver, Args&&... args) {
  Tree* place = carver.take<Tree>(1);
  if (place == nullptr) {
    const Tree measured(carver, args...);
    return nullptr;
  }
  return new (place) Tree(carver, args...);
}

// The trees of one analysis: one over the whole split tree, or a band tree
// per band over its top levels, the cut regions' areas and a tree per cut
// region.
struct Analysis {
  std::size_t bands = 1;
  std::array<ForwardTree*, kMostBands> band{};
  CutAreas cuts{};
  std::array<ForwardTree*, kCutCount> cut{};
};

Analysis LayOutAnalysis(Carver& carver, std::size_t W, std::size_t H, unsigned workers) {
  Analysis analysis;
  analysis.bands = BandCount(W, H, workers);
  if (analysis.bands == 1) {
    analysis.band[0] = MakeTree<ForwardTree>(carver, W, H, TreeScope{}, kChunkRows);
    return analysis;
  }
  for (std::size_t b = 0; b < analysis.bands; ++b)
    analysis.band[b] = MakeTree<ForwardTree>(carver, W, H, TreeScope{0, kBandedDepth}, kBandChunkRows);
  for (std::size_t c = 0; c < kCutCount; ++c) {
    const TreePath& path = kSplitRegions[kCutRegions[c]].path;
    // The area's last row may be written past by the row kernel of the band.
    analysis.cuts[kCutRegions[c]] =
        carver.take<std::int16_t>(Width(path, W) * Height(path, H) + kSimdPadding);
    analysis.cut[c] = MakeTree<ForwardTree>(carver, W, H, TreeScope{kCutRegions[c]}, kChunkRows);
  }
  return analysis;
}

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
  Carver measure;
  LayOutAnalysis(measure, width, height, workers);
  return measure.used();
}

std::size_t SynthesisBytes(std::uint16_t width, std::uint16_t height, unsigned workers) {
  return TreeBytes<InverseTree>(width, height, workers);
}

// The bands side by side, then the cut regions; every tree alone on one
// thread. The blocks summed row by row add up the sums of every tree that
// wrote some of their rows, the others are summed whole at the end.
void StreamWaveletTransToBlks(std::byte* memory, const InputRows& image, const BlockTable& Blocks,
                              std::int16_t* region3, BlockSumsTable& sums, TaskRunner& runner,
                              OverflowLog* overflows) {
  Carver carver(memory);
  const Analysis analysis = LayOutAnalysis(carver, image.width, image.height, runner.workers());
  const std::size_t bands = analysis.bands;
  for (std::size_t b = 0; b < bands; ++b) analysis.band[b]->connect(Blocks, region3, analysis.cuts, overflows);
  runner.forRange(bands, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t b = begin; b < end; ++b) {
      analysis.band[b]->plan(b, bands);
      analysis.band[b]->run({&image, nullptr});
    }
  });
  if (bands > 1 && (overflows == nullptr || overflows->empty())) {
    runner.forRange(kCutCount, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t c = begin; c < end; ++c) {
        ForwardTree& tree = *analysis.cut[c];
        tree.connect(Blocks, region3, analysis.cuts, overflows);
        tree.plan(0, 1);
        tree.run({nullptr, analysis.cuts[kCutRegions[c]]});
      }
    });
  }
  sums = BlockSumsTable{};
  for (std::size_t b = 0; b < bands; ++b) analysis.band[b]->addSums(sums);
  if (bands > 1)
    for (ForwardTree* tree : analysis.cut) tree->addSums(sums);
  for (std::size_t k = 0; k < kCodedBlockCount; ++k) {
    const std::size_t samples = std::size_t{Blocks[k].width} * Blocks[k].height;
    if (samples <= kSummedByRowsAbove) sums[k] = SumSamples(Blocks[k].blockbuf, samples);
  }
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
