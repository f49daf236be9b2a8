// Watching the analysis for outputs that leave 16 bits.
//
// The analysis keeps its samples in 16 bits and wraps what does not fit
// (filter.h). For an image of 8-bit pixels that can only happen deep in the
// tree and near the edges: the mirror extension puts both centre taps of the
// lowpass on the edge sample at every level, so an edge output weighs the
// edge pixels several times more than an inner output weighs any pixel. A
// wrapped coefficient decodes as a patch of full white where the print is
// black, or the reverse, and no decoder can tell.
//
// The watch costs little where nothing can happen: an output of the lowpass
// is at most sum |h| / 65536 = 2.84 times the largest input it reads, so an
// output whose inputs all lie within kLargestSafeInput cannot leave the range
// (the highpass, 1.41 times, is safer still). Only where a larger input
// appears is the output computed exactly, in 64 bits, and compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane {

// The largest input magnitude for which no analysis output can leave
// -32768..32767: 11552 x 185892 + 32768 < 2^31.
inline constexpr std::int32_t kLargestSafeInput = 11552;

// The filters a sample took along one direction, from the image to the band
// it lies in.
struct FilterPath {
  std::uint8_t depth = 0;  // filters applied
  std::uint8_t highs = 0;  // bit k set: the k-th filter was the highpass

  FilterPath then(bool high) const {
    return {static_cast<std::uint8_t>(depth + 1),
            static_cast<std::uint8_t>(highs | (high ? 1u << depth : 0u))};
  }
  bool isHigh(std::size_t k) const { return ((highs >> k) & 1u) != 0; }
  friend bool operator==(const FilterPath&, const FilterPath&) = default;
};

// One analysis output that left the range: where it lies, and its value.
struct OverflowSite {
  FilterPath across;  // the filters along the rows
  std::uint32_t column = 0;
  FilterPath down;  // the filters down the columns
  std::uint32_t row = 0;
  std::int32_t value = 0;  // exact, before wrapping

  std::size_t depth() const { return std::size_t{across.depth} + down.depth; }
};

// Sites found by one transform; workers may add to it at the same time.
class OverflowLog {
 public:
  void add(const OverflowSite& site);
  bool empty() const;
  // In a fixed order, whatever order the workers found them in.
  std::vector<OverflowSite> sites() const;

 private:
  mutable std::mutex mutex_;
  std::vector<OverflowSite> sites_;
};

// The exact value of the lowpass output over e[0..19], and of the highpass
// output over e[0..3], rounded as the filter bank rounds, not wrapped.
std::int32_t ExactLowpass(const std::int16_t* e);
std::int32_t ExactHighpass(const std::int16_t* e);

inline bool FitsSample(std::int32_t value) { return value >= -32768 && value <= 32767; }

// Whether an output `filters` filters away from 8-bit pixels (levels of rows
// and of columns counted together) can leave the range at all: the largest
// magnitude grows by the lowpass gain per filter, plus half a unit of
// rounding. Up to five filters (two levels and the rows of a third) it stays
// below 23600.
bool MayLeaveRange(std::size_t filters);

// True when analysing the n samples of x (VrekFilter) wraps some output.
// x is read kSimdPadding samples past its end, as the kernels read;
// `scratch` holds n + 20 samples.
bool AnalysisLeavesRange(const std::int16_t* x, std::int32_t n, std::int16_t* scratch);

// The weight of each of the `length` samples of a sequence in output `index`
// of the band `path` leads to: the output is the weighted sum of the samples
// up to the rounding of each filter on the way.
std::vector<double> AnalysisWeights(std::uint32_t length, FilterPath path, std::uint32_t index);

// The watch over one split of the streamed analysis: a parent block whose
// samples took `across` and `down`, split into its four children, rows
// first. Each parent row comes with its largest magnitude, measured while it
// was copied in; its row results then get a bound from it, or, when the bound
// says nothing, their own largest magnitude. Rows and output rows may be
// checked on several threads at once.
class SplitWatch {
 public:
  SplitWatch() = default;
  // `ringRows` is the number of row results the split keeps; `storage` holds
  // StorageFor(ringRows) values, for as long as the watch is used.
  SplitWatch(OverflowLog* log, FilterPath across, FilterPath down, std::size_t ringRows,
             std::int32_t* storage);
  static constexpr std::size_t StorageFor(std::size_t ringRows) { return 3 * ringRows; }

  bool on() const { return log_ != nullptr; }

  // Parent row `row`, extended as AnalyzeRow takes it (none of its samples
  // larger than `largest` in magnitude), and its results in ring slot `slot`.
  void checkRow(const std::int16_t* e, std::size_t row, std::int32_t largest,
                std::size_t slot, const std::int16_t* low, std::size_t lowWidth,
                const std::int16_t* high, std::size_t highWidth);
  // Whether an output of the column pass that reads only parent rows
  // first..last can leave the range.
  bool columnsMayLeave(std::size_t first, std::size_t last) const;
  // Output row i of the column pass from the row results in the twenty ring
  // slots slots[k] (row 2i - 10 + k, mirrored), the lowpass halves at
  // lows[k] and the highpass halves at highs[k]. hasHigh: highpass output
  // row i exists.
  void checkColumns(const std::size_t* slots, const std::int16_t* const* lows,
                    std::size_t lowWidth, const std::int16_t* const* highs, std::size_t highWidth,
                    std::size_t i, bool hasHigh) const;

 private:
  void checkHalf(const std::int16_t* const* rows, std::size_t width, FilterPath across,
                 std::size_t i, bool hasHigh) const;

  OverflowLog* log_ = nullptr;
  FilterPath across_, down_;
  bool rowsCanLeave_ = false;
  // Per ring slot: no row result of either half is larger in magnitude.
  std::size_t ringRows_ = 0;
  std::int32_t* lowLargest_ = nullptr;
  std::int32_t* highLargest_ = nullptr;
  std::int32_t* largest_ = nullptr;  // of both
};

}  // namespace corvane
