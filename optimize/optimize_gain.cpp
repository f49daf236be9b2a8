#include "optimize/optimize_gain.h"

#include <cmath>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "wavelet/filter.h"

namespace corvane {
namespace {

// For each level, top first: does the chain take the highpass band?
using Chain = std::vector<bool>;

Chain RowChain(const TreePath& path) {
  Chain chain;
  for (std::uint8_t level = 0; level < path.depth; ++level)
    chain.push_back(HighAcrossRows(path.child[level]));
  return chain;
}

Chain ColumnChain(const TreePath& path) {
  Chain chain;
  for (std::uint8_t level = 0; level < path.depth; ++level)
    chain.push_back(HighDownColumns(path.child[level]));
  return chain;
}

// The impulse is large so that the rounding of every synthesis step stays
// far below the signal, small enough that no sample leaves 16 bits.
constexpr double kImpulse = 8192.0;
constexpr std::int32_t kPositionsPerBand = 16;

// Lengths of the sequence at every level of the chain, the whole first.
std::vector<std::int32_t> ChainLengths(std::int32_t length, const Chain& chain) {
  std::vector<std::int32_t> lengths{length};
  for (const bool high : chain) {
    std::int32_t low = 0, highLength = 0;
    DividedBy2(lengths.back(), low, highLength);
    lengths.push_back(high ? highLength : low);
  }
  return lengths;
}

// Rebuilds the whole sequence from band samples of value kImpulse at
// `positions` in the chain's last band, all other samples zero.
std::vector<std::int16_t> SynthesiseImpulses(const std::vector<std::int32_t>& lengths,
                                             const Chain& chain,
                                             const std::vector<std::int32_t>& positions) {
  std::vector<std::int16_t> signal(static_cast<std::size_t>(lengths.back()));
  for (const std::int32_t p : positions) signal[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(kImpulse);
  for (std::size_t level = chain.size(); level-- > 0;) {
    const std::int32_t n = lengths[level];
    std::int32_t lowLength = 0, highLength = 0;
    DividedBy2(n, lowLength, highLength);
    std::vector<std::int16_t> low(static_cast<std::size_t>(lowLength));
    std::vector<std::int16_t> high(static_cast<std::size_t>(highLength));
    (chain[level] ? high : low) = signal;
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    std::vector<std::int16_t> scratch(static_cast<std::size_t>(highLength + 11));
    InvVrekFilter(low.data(), high.data(), out.data(), scratch.data(), lowLength, highLength,
                  n >> 1, (n + 1) % 2);
    signal = std::move(out);
  }
  return signal;
}

double Energy(const std::vector<std::int16_t>& signal) {
  double sum = 0.0;
  for (const std::int16_t s : signal) sum += static_cast<double>(s) * s;
  return sum / (kImpulse * kImpulse);
}

// Impulses this many band samples apart or more rebuild into sequences that
// do not meet at any level (a level at most doubles a response and adds the
// 20 taps of the longer filter), so one synthesis measures them all at once,
// with the same result as one each.
constexpr std::int32_t kApart = 24;

// Mean energy over impulses spread evenly across the last band, ends
// included, rebuilt a few far-apart ones at a time.
double ChainGain(std::int32_t length, const Chain& chain) {
  const std::vector<std::int32_t> lengths = ChainLengths(length, chain);
  const std::int32_t band = lengths.back();
  const std::int32_t positions = band < kPositionsPerBand ? band : kPositionsPerBand;
  const double spacing = positions == 1 ? band : double(band - 1) / (positions - 1);
  const auto sets = static_cast<std::int32_t>(std::ceil(kApart / spacing));
  double sum = 0.0;
  for (std::int32_t set = 0; set < sets && set < positions; ++set) {
    std::vector<std::int32_t> apart;
    for (std::int32_t p = set; p < positions; p += sets)
      apart.push_back(positions == 1 ? 0 : p * (band - 1) / (positions - 1));
    sum += Energy(SynthesiseImpulses(lengths, chain, apart));
  }
  return sum / positions;
}

// Chains repeat across blocks, and across images of the same width or
// height (a batch of prints from one scanner has one size), so each chain of
// each length is measured once per process and kept; the cache is emptied
// when it grows past a few hundred sizes' worth.
class ChainGains {
 public:
  double operator()(std::int32_t length, const Chain& chain) {
    const std::lock_guard lock(mutex_);
    const auto key = std::make_pair(length, chain);
    const auto found = gains_.find(key);
    if (found != gains_.end()) return found->second;
    if (gains_.size() >= kMostKept) gains_.clear();
    return gains_[key] = ChainGain(length, chain);
  }

 private:
  static constexpr std::size_t kMostKept = 4096;
  std::mutex mutex_;
  std::map<std::pair<std::int32_t, Chain>, double> gains_;
};

ChainGains& KeptGains() {
  static ChainGains gains;
  return gains;
}

}  // namespace

BlockGains SynthesisGains(std::uint16_t width, std::uint16_t height) {
  ChainGains& kept = KeptGains();
  BlockGains gains{};
  for (std::size_t block = 0; block < kCodedBlockCount; ++block) {
    const TreePath& path = kBlockPaths[block];
    gains[block] = kept(width, RowChain(path)) * kept(height, ColumnChain(path));
  }
  return gains;
}

}  // namespace corvane
