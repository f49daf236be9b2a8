#include "codec/optimize_gain.h"

#include <cstddef>
#include <map>
#include <vector>

#include "wavelet/filter.h"

namespace corvane {
namespace {

// Child numbers from the whole image down to each block: 0 low/low, 1 high
// across rows, 2 high down columns, 3 high/high.
std::vector<int> BlockPath(int block) {
  if (block <= 3) return {0, 0, 0, 0, block};
  if (block <= 18) return {0, 0, (block - 3) / 4, (block - 3) % 4};
  if (block <= 34) return {0, 1, (block - 19) / 4, (block - 19) % 4};
  if (block <= 50) return {0, 2, (block - 35) / 4, (block - 35) % 4};
  if (block == 51) return {0, 3};
  return {1 + (block - 52) / 4, (block - 52) % 4};
}

// For each level, top first: does the chain take the highpass band?
using Chain = std::vector<bool>;

Chain RowChain(const std::vector<int>& path) {
  Chain chain;
  for (const int child : path) chain.push_back(child == 1 || child == 3);
  return chain;
}

Chain ColumnChain(const std::vector<int>& path) {
  Chain chain;
  for (const int child : path) chain.push_back(child >= 2);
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

// Rebuilds the whole sequence from one band sample of value kImpulse at
// `position` in the chain's last band, all other samples zero.
std::vector<std::int16_t> SynthesiseImpulse(const std::vector<std::int32_t>& lengths,
                                            const Chain& chain, std::int32_t position) {
  std::vector<std::int16_t> signal(static_cast<std::size_t>(lengths.back()));
  signal[static_cast<std::size_t>(position)] = static_cast<std::int16_t>(kImpulse);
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

// Mean energy over impulses spread evenly across the last band, ends included.
double ChainGain(std::int32_t length, const Chain& chain) {
  const std::vector<std::int32_t> lengths = ChainLengths(length, chain);
  const std::int32_t band = lengths.back();
  const std::int32_t positions = band < kPositionsPerBand ? band : kPositionsPerBand;
  double sum = 0.0;
  for (std::int32_t p = 0; p < positions; ++p) {
    const std::int32_t position = positions == 1 ? 0 : p * (band - 1) / (positions - 1);
    sum += Energy(SynthesiseImpulse(lengths, chain, position));
  }
  return sum / positions;
}

// Row and column chains repeat across blocks; each is measured once.
class ChainGains {
 public:
  explicit ChainGains(std::int32_t length) : length_(length) {}
  double operator()(const Chain& chain) {
    const auto found = gains_.find(chain);
    if (found != gains_.end()) return found->second;
    return gains_[chain] = ChainGain(length_, chain);
  }

 private:
  std::int32_t length_;
  std::map<Chain, double> gains_;
};

}  // namespace

BlockGains SynthesisGains(std::uint16_t width, std::uint16_t height) {
  ChainGains rows(width), columns(height);
  BlockGains gains{};
  for (int block = 0; block < 60; ++block) {
    const std::vector<int> path = BlockPath(block);
    gains[static_cast<std::size_t>(block)] = rows(RowChain(path)) * columns(ColumnChain(path));
  }
  return gains;
}

}  // namespace corvane
