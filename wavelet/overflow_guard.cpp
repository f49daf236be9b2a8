/*
 * Finds analysis outputs too large for a 16-bit sample and logs where they arise, by redoing
 * suspect filter sums in 64 bits. Magnitude tests come first, so rows and columns whose inputs
 * stay within kLargestSafeInput skip the exact sums. SplitWatch follows a split into bands:
 * checkRow tests a row and leaves its bands' magnitudes in a ring slot, which columnsMayLeave and
 * checkColumns read, so it must run before them. AnalysisWeights works apart from this, tracing
 * one band sample back to the input samples behind it.
 */
#include "wavelet/overflow_guard.h"

#include <algorithm>
#include <tuple>

#include "wavelet/blkcode.h"
#include "wavelet/filter.h"
#include "wavelet/filter_simd.h"

namespace corvane {
namespace {

constexpr double kTapScale = 65536.0;

// The sum of the taps' magnitudes: the worst input has each sample at full size with its tap's
// sign. It is 185892 for h_array, a growth of about 2.84 after the division by 65536.
template <std::size_t N>
constexpr std::int64_t Gain(const std::array<std::int32_t, N>& taps) {
  std::int64_t sum = 0;
  for (const std::int32_t tap : taps) sum += tap < 0 ? -tap : tap;
  return sum;
}
// These two pin kLargestSafeInput to 11552: 11552 * 185892 + 32768 = 2147457152 is below 2^31 =
// 2147483648, and one more input unit passes it. New taps need a new limit.
static_assert(std::int64_t{kLargestSafeInput} * Gain(h_array) + 32768 < (std::int64_t{1} << 31));
static_assert(std::int64_t{kLargestSafeInput + 1} * Gain(h_array) + 32768 >= (std::int64_t{1} << 31));
// The highpass gain is the smaller, so the one limit serves both filters.
static_assert(Gain(g_array) < Gain(h_array));

template <std::size_t N>
std::int32_t Exact(const std::int16_t* e, const std::array<std::int32_t, N>& taps) {
  // Full-range input can bring the sum to about 6.1e9, beyond 32 bits; the shifted result still
  // fits the return type.
  std::int64_t sum = 0;
  for (std::size_t k = 0; k < N; ++k) sum += std::int64_t{e[k]} * taps[k];
  // Floor division by 65536, as the arithmetic shift of the bank rounds.
  return static_cast<std::int32_t>((sum + 0x8000) >> 16);
}

// A bound on the magnitude of a filter's outputs from inputs no larger than
// `largest`: the gain, and the half unit rounding adds.
std::int32_t Bound(std::int32_t largest, std::int64_t gain) {
  return static_cast<std::int32_t>((std::int64_t{largest} * gain) >> 16) + 1;
}

// The two lengths add up to n: 8 gives 5 and 3, 5 gives 3 and 2. The subtraction is unsigned, so n
// must be at least 1.
std::size_t Low(std::size_t n) { return (n + 2) >> 1; }
std::size_t High(std::size_t n) { return (n - 1) >> 1; }

// The band lengths along `path`, from the sequence's own length on.
std::vector<std::size_t> BandLengths(std::uint32_t length, FilterPath path) {
  // lengths[k] is the input length of filter k, and the last entry is the final band's.
  std::vector<std::size_t> lengths{length};
  for (std::size_t k = 0; k < path.depth; ++k)
    lengths.push_back(path.isHigh(k) ? High(lengths.back()) : Low(lengths.back()));
  return lengths;
}

// Half-sample symmetric: the sample that position j of the extension repeats.
std::size_t Mirrored(std::ptrdiff_t j, std::size_t n) {
  // Position -1 repeats sample 0, and n repeats n - 1. One reflection at each end covers j from
  // -2n to 2n - 1.
  const auto size = static_cast<std::ptrdiff_t>(n);
  if (j < 0) j = -1 - j;
  if (j >= size) j = 2 * size - 1 - j;
  return static_cast<std::size_t>(j);
}

}  // namespace

void OverflowLog::add(const OverflowSite& site) {
  const std::lock_guard lock(mutex_);
  sites_.push_back(site);
}

bool OverflowLog::empty() const {
  const std::lock_guard lock(mutex_);
  return sites_.empty();
}

std::vector<OverflowSite> OverflowLog::sites() const {
  std::vector<OverflowSite> sorted;
  {
    // Only the copy is made under the lock; sorting it afterwards does not hold up threads that
    // add sites.
    const std::lock_guard lock(mutex_);
    sorted = sites_;
  }
  // Sorting by position makes the order independent of which thread logged first.
  const auto key = [](const OverflowSite& s) {
    return std::make_tuple(s.depth(), s.across.depth, s.across.highs, s.down.highs, s.row,
                           s.column);
  };
  std::sort(sorted.begin(), sorted.end(),
            [&](const OverflowSite& a, const OverflowSite& b) { return key(a) < key(b); });
  return sorted;
}

std::int32_t ExactLowpass(const std::int16_t* e) { return Exact(e, h_array); }
std::int32_t ExactHighpass(const std::int16_t* e) { return Exact(e, g_array); }

bool MayLeaveRange(std::size_t filters) {
  // Pixels less 128 have magnitude at most 128. Growing by the lowpass gain plus half a unit of
  // rounding, five filters reach about 23552 and six about 66800, so the answer turns true at six.
  double largest = 128.0;
  for (std::size_t k = 0; k < filters; ++k)
    largest = largest * static_cast<double>(Gain(h_array)) / kTapScale + 0.5;
  return largest >= 32767.5;
}

bool AnalysisLeavesRange(const std::int16_t* x, std::int32_t n, std::int16_t* scratch) {
  const auto count = static_cast<std::size_t>(n);
  // Most of the work is avoided here; scratch is left untouched on this path.
  if (LargestMagnitude(x, count) <= kLargestSafeInput) return false;
  expand_array(scratch, x, n, 10, 11, kExtendSymmetric, 0);
  for (std::size_t i = 0; i < Low(count); ++i)
    if (!FitsSample(ExactLowpass(scratch + 2 * i))) return true;
  for (std::size_t i = 0; i < High(count); ++i)
    if (!FitsSample(ExactHighpass(scratch + 2 * i + 10))) return true;
  return false;
}

// Back from the output through each filter in turn: a band sample's weight
// goes to the samples its filter read, mirrored ones to the samples they
// repeat.
std::vector<double> AnalysisWeights(std::uint32_t length, FilterPath path, std::uint32_t index) {
  const std::vector<std::size_t> lengths = BandLengths(length, path);
  std::vector<double> weights(lengths.back(), 0.0);
  if (index >= weights.size()) return std::vector<double>(length, 0.0);
  weights[index] = 1.0;
  // Runs from the last filter to the first; weights belongs to the filter's output and before to
  // its input.
  for (std::size_t k = path.depth; k-- > 0;) {
    const std::size_t n = lengths[k];
    std::vector<double> before(n, 0.0);
    const bool high = path.isHigh(k);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (weights[i] == 0.0) continue;
      // Lowpass i reads extension samples 2i - 10 .. 2i + 9, highpass i 2i .. 2i + 3.
      const auto first = static_cast<std::ptrdiff_t>(2 * i) - (high ? 0 : 10);
      const std::size_t taps = high ? g_array.size() : h_array.size();
      for (std::size_t t = 0; t < taps; ++t) {
        const double tap = (high ? g_array[t] : h_array[t]) / kTapScale;
        // Adds rather than assigns, since mirrored positions and neighbouring outputs reach the
        // same sample. For one highpass and index 0, samples 0 to 3 get about 0.18, -0.53, 0.53
        // and -0.18.
        before[Mirrored(first + static_cast<std::ptrdiff_t>(t), n)] += tap * weights[i];
      }
    }
    weights = std::move(before);
  }
  return weights;
}

// storage must hold 3 * ringRows values and outlive their use here: one array each for the low
// band, the high band and the larger of both. The added 1 counts this split's own row filter.
SplitWatch::SplitWatch(OverflowLog* log, FilterPath across, FilterPath down, std::size_t ringRows,
                       std::int32_t* storage)
    : log_(log),
      across_(across),
      down_(down),
      rowsCanLeave_(MayLeaveRange(std::size_t{across.depth} + down.depth + 1)),
      ringRows_(ringRows),
      lowLargest_(storage),
      highLargest_(storage + ringRows),
      largest_(storage + 2 * ringRows) {}

void SplitWatch::checkRow(const std::int16_t* e, std::size_t row,
                          std::int32_t largest, std::size_t slot, const std::int16_t* low,
                          std::size_t lowWidth, const std::int16_t* high, std::size_t highWidth) {
  if (rowsCanLeave_ && largest > kLargestSafeInput) {
    const auto record = [&](bool inHigh, std::size_t i, std::int32_t value) {
      log_->add({across_.then(inHigh), static_cast<std::uint32_t>(i), down_,
                 static_cast<std::uint32_t>(row), value});
    };
    for (std::size_t i = 0; i < lowWidth; ++i)
      if (const std::int32_t v = ExactLowpass(e + 2 * i); !FitsSample(v)) record(false, i, v);
    for (std::size_t i = 0; i < highWidth; ++i)
      if (const std::int32_t v = ExactHighpass(e + 2 * i + 10); !FitsSample(v)) record(true, i, v);
  }
  const std::int32_t lowBound = Bound(largest, Gain(h_array));
  const std::int32_t highBound = Bound(largest, Gain(g_array));
  // A bound within the limit passes the later tests just as the true maximum would, so the band is
  // scanned only when the bound is too coarse. For the lowpass that starts at a largest input of
  // 4073.
  lowLargest_[slot] = lowBound <= kLargestSafeInput ? lowBound : LargestMagnitude(low, lowWidth);
  highLargest_[slot] =
      highBound <= kLargestSafeInput ? highBound : LargestMagnitude(high, highWidth);
  largest_[slot] = std::max(lowLargest_[slot], highLargest_[slot]);
}

bool SplitWatch::columnsMayLeave(std::size_t first, std::size_t last) const {
  // The slots of rows first..last: one stretch of the ring, or two where it
  // wraps round.
  const std::size_t ring = ringRows_;
  // Row r must have been stored in slot r % ring, and the range may span at most ring rows. With
  // ring 24, rows 20..27 become slots 20..23 and 0..3.
  const std::size_t start = first % ring, count = last - first + 1;
  const auto stretch = [&](std::size_t from, std::size_t to) {
    return from < to ? *std::max_element(largest_ + from, largest_ + to) : 0;
  };
  const std::size_t end = std::min(ring, start + count);
  return std::max(stretch(start, end), stretch(0, start + count - end)) > kLargestSafeInput;
}

void SplitWatch::checkColumns(const std::size_t* slots, const std::int16_t* const* lows,
                              std::size_t lowWidth, const std::int16_t* const* highs,
                              std::size_t highWidth, std::size_t i, bool hasHigh) const {
  // Each half is judged by its own 20 rows, so a large lowpass band does not force a check of the
  // highpass one.
  std::int32_t lowLargest = 0, highLargest = 0;
  for (std::size_t k = 0; k < 20; ++k) {
    lowLargest = std::max(lowLargest, lowLargest_[slots[k]]);
    highLargest = std::max(highLargest, highLargest_[slots[k]]);
  }
  if (lowLargest > kLargestSafeInput) checkHalf(lows, lowWidth, across_.then(false), i, hasHigh);
  if (highLargest > kLargestSafeInput) checkHalf(highs, highWidth, across_.then(true), i, hasHigh);
}

void SplitWatch::checkHalf(const std::int16_t* const* rows, std::size_t width, FilterPath across,
                           std::size_t i, bool hasHigh) const {
  std::int16_t column[20];
  for (std::size_t c = 0; c < width; ++c) {
    // Gathers the column into contiguous samples, as the exact filters expect; the highpass taps
    // start at the eleventh.
    for (std::size_t k = 0; k < 20; ++k) column[k] = rows[k][c];
    const auto at = [&](bool high, std::int32_t value) {
      log_->add({across, static_cast<std::uint32_t>(c), down_.then(high),
                 static_cast<std::uint32_t>(i), value});
    };
    if (const std::int32_t v = ExactLowpass(column); !FitsSample(v)) at(false, v);
    if (hasHigh)
      if (const std::int32_t v = ExactHighpass(column + 10); !FitsSample(v)) at(true, v);
  }
}

}  // namespace corvane
