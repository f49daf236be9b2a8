// Each value is computed in IEEE double exactly in the order written and
// truncated toward zero; the build disables contraction into fused
// multiply-adds. Several results sit right at an integer (10 / quality at
// quality 1 / 2.3 is 22.999999999999996), so any wider or rearranged
// evaluation would change the bytes of a file.
#include "coding/quantizer_design.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Doubles must be evaluated as doubles, not in a wider format (x87).
static_assert(FLT_EVAL_METHOD == 0, "the quantizer needs double arithmetic evaluated as double");

namespace corvane {
namespace {

struct QuantizerPair {
  std::int16_t Q;
  std::int16_t Z;
};

constexpr std::int16_t kDroppedBlockValue = 30000;  // Q and Z of the blocks of region 3

// Truncation toward zero into a 16-bit value. For every quality the factor
// dialog can set the results lie far inside the range; the clamp only keeps
// the conversion defined for other callers.
std::int16_t truncate16(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -32768.0) return -32768;
  if (value >= 32767.0) return 32767;
  return static_cast<std::int16_t>(value);
}

// The coarsest lowpass blocks get a step that ignores their content.
QuantizerPair fixed_step_pair(double quality) {
  const std::int16_t Q = truncate16(10.0 / quality);
  return {Q, truncate16(Q * 1.2)};
}

// Flat blocks, and blocks whose variance is too small for the logarithmic
// step to reach 1 (the symbol coder divides by Q).
QuantizerPair flat_block_pair(double quality) {
  return {truncate16(10.0 / quality), truncate16(12.0 / quality)};
}

// The blocks of the finest scale, the children of regions 1 and 2, are
// weighted by the bands their two levels took: highpass once (1.32),
// highpass both ways (1.42), or highpass twice the same way (1.08). All other
// blocks weigh 1.
double block_weight(int block) {
  const TreePath& path = kBlockPaths[static_cast<std::size_t>(block)];
  if (path.depth != 2 || path.child[0] == 0) return 1.0;
  int across = 0, down = 0;
  for (std::uint8_t level = 0; level < path.depth; ++level) {
    across += HighAcrossRows(path.child[level]) ? 1 : 0;
    down += HighDownColumns(path.child[level]) ? 1 : 0;
  }
  if (across == 2 || down == 2) return 1.08;
  return across == 1 && down == 1 ? 1.42 : 1.32;
}

bool fixed_step(int block) {
  return block >= kCoarsestBlocks.first && block <= kCoarsestBlocks.last;
}
bool coded(int block) { return block < kCodedBlockCount; }

std::size_t coefficient_count(const tBLOCK& block) {
  return static_cast<std::size_t>(block.width) * block.height;
}

std::int16_t rounded_block_mean(std::int32_t total, std::size_t count) {
  // An average of -2.7 gives -2 and one of -2.3 gives -1, since the 0.5 is
  // added before truncating toward zero.
  if (total == 0) return 0;
  return truncate16(static_cast<double>(total) / static_cast<double>(count) + 0.5);
}

QuantizerPair quantizer_for_variance(int number, double variance, double quality) {
  if (fixed_step(number)) return fixed_step_pair(quality);
  if (!coded(number)) return {kDroppedBlockValue, kDroppedBlockValue};
  if (!(variance > 0.0)) return flat_block_pair(quality);
  const double A = block_weight(number);
  const std::int16_t Q = truncate16(A * std::log(variance) / quality + 0.5);
  if (Q < 1) return flat_block_pair(quality);
  return {Q, truncate16(Q * 1.2 + 0.5)};
}

void set_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, int number, QuantizerPair pair) {
  const auto index = static_cast<std::size_t>(number);
  quanta.quantaQ[index] = pair.Q;
  quanta.quantaZ[index] = pair.Z;
  Blocks[index].Q = pair.Q;
  Blocks[index].Z = pair.Z;
}

std::int16_t block_mean(const tBLOCK& block) {
  const std::size_t n = coefficient_count(block);
  std::uint32_t sum = 0;  // a signed 32-bit total, summed with explicit wrap
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(block.blockbuf[i]);
  return rounded_block_mean(static_cast<std::int32_t>(sum), n);
}

// Mean squared deviation from the rounded mean. Each deviation is taken in
// 16 bits and the sum of squares wraps at 2^32. A block without coefficients
// has variance 0.
double block_variance(const tBLOCK& block) {
  const std::size_t n = coefficient_count(block);
  if (n == 0) return 0.0;
  const std::int16_t mean = block_mean(block);
  std::uint32_t sqtotal = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto deviation = static_cast<std::int16_t>(block.blockbuf[i] - mean);
    sqtotal += static_cast<std::uint32_t>(deviation * deviation);
  }
  return static_cast<double>(sqtotal) / static_cast<double>(n);
}

// The plain design's variance from the sums gathered by the transform:
// sum (c - m)^2 = sum c^2 - 2 m sum c + n m^2 exactly, and so modulo 2^32,
// as long as no deviation c - m leaves 16 bits; otherwise the plain way.
double block_variance_from_sums(const BlockSums& sums, const tBLOCK& block) {
  const std::size_t n = coefficient_count(block);
  if (n == 0) return 0.0;
  const auto total = static_cast<std::int32_t>(static_cast<std::uint32_t>(sums.sum));
  const std::int64_t mean = rounded_block_mean(total, n);
  if (sums.max - mean > 32767 || sums.min - mean < -32768) return block_variance(block);
  const std::int64_t exact = static_cast<std::int64_t>(sums.squares) - 2 * mean * sums.sum +
                             static_cast<std::int64_t>(n) * mean * mean;
  const auto sqtotal = static_cast<std::uint32_t>(static_cast<std::uint64_t>(exact));
  return static_cast<double>(sqtotal) / static_cast<double>(n);
}

// Every block's pair; `variance(k)` is asked for the blocks whose step
// follows their content.
template <typename Variance>
void design(BlockTable& Blocks, QUANTUM_DATA& quanta, double quality, Variance variance) {
  for (int i = 0; i < kBlockCount; ++i) {
    const bool measured = !fixed_step(i) && coded(i);
    const double v = measured ? variance(static_cast<std::size_t>(i)) : 0.0;
    set_quantizer(Blocks, quanta, i, quantizer_for_variance(i, v, quality));
  }
}

}  // namespace

void compute_quantizer(BlockTable& Blocks, QUANTUM_DATA& quanta, double quality) {
  design(Blocks, quanta, quality, [&](std::size_t k) { return block_variance(Blocks[k]); });
}

void DesignQuantizerFromSums(BlockTable& Blocks, QUANTUM_DATA& quanta, const BlockSumsTable& sums,
                             double quality) {
  design(Blocks, quanta, quality,
         [&](std::size_t k) { return block_variance_from_sums(sums[k], Blocks[k]); });
}

}  // namespace corvane
