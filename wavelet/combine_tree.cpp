#include "wavelet/combine_tree.h"

#include <bit>
#include <cassert>

namespace corvane::stages {
namespace {

// Row pairs rebuilt per step of a combination.
constexpr std::size_t kChunkPairs = 32;

// The highpass half of each rebuilt row goes where its extension will have
// it, kBandStart samples into its scratch row, so the row synthesis needs
// only the ends of the extension written around it.
constexpr std::size_t kBandStart = 5;

}  // namespace

inline void RowSource::ensure(std::size_t rows) const {
  if (stage != nullptr) stage->ensure(rows);
}

inline const std::int16_t* RowSource::row(std::size_t r) const {
  return stage != nullptr ? stage->row(r) : base + r * stride;
}

inline const std::int16_t* const* RowSource::window(std::size_t first,
                                                    const std::int16_t** rows) const {
  if (stage != nullptr) return stage->window(first);
  for (std::size_t k = 0; k < 10; ++k) rows[k] = base + (first + k) * stride;
  return rows;
}

// ---------------------------------------------------------------- a stage

void CombineStage::layOut(Carver& carver, std::size_t width, std::size_t height, bool last) {
  width_ = width;
  height_ = height;
  stride_ = RowStride(width);
  // A consumer reads back over one chunk and ten rows, and one step of this
  // stage may run two chunks of rows ahead of what it asked for; a power of
  // two, so that a row's place is a mask away.
  ringSize_ = last ? 0 : std::bit_ceil(std::min(3 * kChunkPairs + 32, height));
  ring_ = carver.take<std::int16_t>(ringSize_ * stride_);
  // The rows of the ring in order, the first ten once more after the last,
  // so that ten rows in a row are always side by side.
  const std::size_t pointers = last ? 0 : ringSize_ + 10;
  ringRows_ = carver.take<const std::int16_t*>(pointers);
  if (ringRows_ != nullptr)
    for (std::size_t j = 0; j < pointers; ++j)
      ringRows_[j] = ring_ + (j & (ringSize_ - 1)) * stride_;
  for (std::size_t s = 0; s < 2; ++s) {
    const std::size_t band = RowStride(s == 0 ? Low(width) : High(width));
    for (std::int16_t*& copy : negated_[s]) copy = carver.take<std::int16_t>(band);
  }
}

void CombineStage::connect(const std::array<RowSource, kChildCount>& sources,
                           const std::int16_t* zeros, std::int16_t* const* scratch,
                           const TreeOutput* output) {
  sources_ = sources;
  // A highpass child that is all zeros (the dropped region, unless it is
  // given) takes no part in the column synthesis.
  for (std::size_t s = 0; s < 2; ++s)
    zeroHigh_[s] = sources[2 + s].stage == nullptr && sources[2 + s].stride == 0;
  zeros_ = zeros;
  scratch_ = scratch;
  output_ = output;
}

void CombineStage::start(std::size_t row) {
  assert(row % 2 == 0);
  produced_ = row;
  limit_ = half();
  firstCopied_ = false;
  lastCopied_ = false;
}

inline const std::int16_t* CombineStage::row(std::size_t r) const {
  assert(r < produced_ && r + ringSize_ >= produced_);
  return ring_ + (r & (ringSize_ - 1)) * stride_;
}

void CombineStage::produceChunk() {
  const std::size_t i0 = produced_ / 2;
  const std::size_t i1 = std::min(limit_, i0 + kChunkPairs);
  const std::size_t M = bandRows();
  for (std::size_t s = 0; s < 2; ++s) sources_[s].ensure(std::min(Low(height_), i1 + 1));
  for (std::size_t s = 2; s < 4; ++s) sources_[s].ensure(std::min(M, i1 + 4));
  if (!firstCopied_ && i0 < 4) {
    copyNegated(0, 4, 0);
    firstCopied_ = true;
  }
  if (i1 + 4 >= M && !lastCopied_) {
    copyNegated(M >= 5 ? M - 5 : 0, M, 4);
    lastCopied_ = true;
  }
  for (std::size_t i = i0; i < i1; ++i) rebuildRows(i, i + 1, 2);
  produced_ = 2 * i1;
  // The last row of an odd height: its lowpass row is its own mirror image.
  if (i1 == half() && odd()) {
    rebuildRows(half(), half(), 1);
    produced_ = height_;
  }
}

// Negated copies of highpass rows first .. last - 1 of children 2 and 3,
// from slot `at` on (slots 0-3 the first rows, 4-8 the last ones).
void CombineStage::copyNegated(std::size_t first, std::size_t last, std::size_t at) {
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
inline const std::int16_t* CombineStage::extended(std::size_t s, std::size_t j) const {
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

// Rows i .. i + 9 of the extension of child 2 + s: straight from the child
// away from its ends.
inline const std::int16_t* const* CombineStage::window(std::size_t s, std::size_t i,
                                                       const std::int16_t** e) const {
  if (i >= 5 && i + 4 < bandRows()) return sources_[2 + s].window(i - 5, e);
  for (std::size_t k = 0; k < 10; ++k) e[k] = extended(s, i + k);
  return e;
}

// Column synthesis of both halves for output pair i (lowpass rows i and
// lowNext), then the row synthesis of each rebuilt row.
void CombineStage::rebuildRows(std::size_t i, std::size_t lowNext, std::size_t rows) {
  for (std::size_t s = 0; s < 2; ++s) {
    const std::int16_t* gathered[10];
    const std::int16_t* const* e = zeroHigh_[s] ? nullptr : window(s, i, gathered);
    const std::size_t at = s == 0 ? 0 : kBandStart;
    SynthesizeColumns(e, sources_[s].row(i), sources_[s].row(lowNext),
                      s == 0 ? Low(width_) : High(width_), scratch_[2 * s] + at,
                      scratch_[2 * s + 1] + at);
  }
  for (std::size_t r = 0; r < rows; ++r) rebuildRow(scratch_[r], scratch_[2 + r], 2 * i + r);
}

// `e` holds the highpass band from e + kBandStart on.
void CombineStage::rebuildRow(const std::int16_t* low, std::int16_t* e, std::size_t r) const {
  const std::size_t M = High(width_);
  const bool oddWidth = (width_ & 1) != 0;
  const std::int16_t* high = e + kBandStart;
  for (std::size_t k = 0; k < 4; ++k) e[k] = Negated(high[3 - k]);
  e[4] = 0;
  std::int16_t* tail = e + kBandStart + M;
  if (!oddWidth) *tail++ = 0;
  for (std::size_t t = 0; t < 5; ++t) tail[t] = t < M ? Negated(high[M - 1 - t]) : 0;
  if (output_ == nullptr) {
    SynthesizeRow(low, e, width_ >> 1, oddWidth, ring_ + (r & (ringSize_ - 1)) * stride_);
  } else if (output_->pixels != nullptr) {
    SynthesizeRowToPixels(low, e, width_ >> 1, oddWidth, output_->pixels->row(r));
  } else {
    // The area's rows lie back to back: a row written past its end is
    // written again with the next one, the last into the area's slack.
    SynthesizeRow(low, e, width_ >> 1, oddWidth, output_->coefficients + r * width_);
  }
}

// ---------------------------------------------------------------- the tree

InverseTree::InverseTree(Carver& carver, std::size_t W, std::size_t H, TreeScope scope)
    : scope_(scope), W_(W) {
  const std::size_t rootWidth = Width(kSplitRegions[scope.root].path, W);
  zeros_ = carver.take<std::int16_t>(RowStride(rootWidth));
  for (std::int16_t*& row : scratch_) row = carver.take<std::int16_t>(RowStride(rootWidth));
  for (std::size_t r = scope.root; r < kSplitRegionCount; ++r) {
    if (!scope.covers(r)) continue;
    const SplitRegion& region = kSplitRegions[r];
    stages_[r].layOut(carver, Width(region.path, W), Height(region.path, H), r == scope.root);
  }
  // One step of the last stage rebuilds a chunk of row pairs, and the last
  // row of an odd height with the last of them.
  if (scope.root == 0) chunk_ = carver.take<std::uint8_t>((2 * kChunkPairs + 1) * W);
}

void InverseTree::connect(const BlockTable& Blocks, const std::int16_t* region3,
                          const CutAreas& cuts, const TreeOutput& output) {
  std::fill_n(zeros_, RowStride(Width(kSplitRegions[scope_.root].path, W_)), std::int16_t{0});
  output_ = output;
  const RowSource dropped = region3 != nullptr
                                ? RowSource{region3, Width(kDroppedRegion, W_), nullptr}
                                : RowSource{zeros_, 0, nullptr};
  for (std::size_t r = scope_.root; r < kSplitRegionCount; ++r) {
    if (!scope_.covers(r)) continue;
    const SplitRegion& region = kSplitRegions[r];
    std::array<RowSource, kChildCount> sources{};
    for (std::size_t c = 0; c < kChildCount; ++c) {
      const TreeChild& child = region.children[c];
      if (child.kind == TreeChild::Kind::Block) {
        const tBLOCK& block = Blocks[child.index];
        sources[c] = {block.blockbuf, block.width, nullptr};
      } else if (child.kind == TreeChild::Kind::Region && scope_.covers(child.index)) {
        sources[c] = {nullptr, 0, &stages_[child.index]};
      } else if (child.kind == TreeChild::Kind::Region) {
        sources[c] = {cuts[child.index], Width(kSplitRegions[child.index].path, W_), nullptr};
      } else {
        sources[c] = dropped;
      }
    }
    stages_[r].connect(sources, zeros_, scratch_, r == scope_.root ? &output_ : nullptr);
  }
}

// Parents first: a stage starts at the first lowpass (or highpass) row of it
// that the stage above reads, on a pair.
void InverseTree::plan(std::size_t band, std::size_t bands) {
  CombineStage& last = stages_[scope_.root];
  const RowRange pairs = BandShare(last.height() / 2, band, bands);
  first_ = 2 * pairs.begin;
  end_ = band + 1 == bands ? last.height() : 2 * pairs.end;
  last.start(first_);
  last.limit(pairs.end);
  for (std::size_t r = scope_.root; r < kSplitRegionCount; ++r) {
    if (!scope_.covers(r)) continue;
    const SplitRegion& region = kSplitRegions[r];
    for (std::size_t c = 0; c < kChildCount; ++c) {
      const TreeChild& child = region.children[c];
      if (child.kind != TreeChild::Kind::Region || !scope_.covers(child.index)) continue;
      const std::size_t row = c < 2 ? stages_[r].firstLowRow() : stages_[r].firstHighRow();
      stages_[child.index].start(row & ~std::size_t{1});
    }
  }
}

void InverseTree::run() {
  CombineStage& last = stages_[scope_.root];
  const OutputRows* image = output_.pixels;
  GrayRowSink* sink = image != nullptr ? image->sink : nullptr;
  for (std::size_t row = first_; row < end_; row = last.produced()) {
    if (sink != nullptr) {
      chunkRows_ = {chunk_, W_, image->width, image->height, sink, row};
      chunkOutput_ = {&chunkRows_, nullptr};
      last.retarget(&chunkOutput_);
    }
    last.ensure(std::min(end_, row + 2 * kChunkPairs));
    const std::size_t made = last.produced() - row;
    if (sink != nullptr && !sink->writeRows(static_cast<std::uint32_t>(row),
                                            static_cast<std::uint32_t>(made), chunk_, W_))
      return;
  }
}

}  // namespace corvane::stages
