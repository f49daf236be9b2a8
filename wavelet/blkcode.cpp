#include "wavelet/blkcode.h"

#include <cstddef>
#include <initializer_list>

namespace corvane {
namespace {

using BlockNumbers = std::initializer_list<std::size_t>;

void SetWidths(BlockTable& Blocks, BlockNumbers numbers, std::int32_t width) {
  for (const std::size_t k : numbers) Blocks[k].width = static_cast<std::uint16_t>(width);
}

void SetHeights(BlockTable& Blocks, BlockNumbers numbers, std::int32_t height) {
  for (const std::size_t k : numbers) Blocks[k].height = static_cast<std::uint16_t>(height);
}

// The four results of DividedBy4, indexed [first halving][second halving].
struct Quarters {
  std::int32_t len[2][2] = {};
};

Quarters QuartersOf(std::int32_t length) {
  Quarters q;
  DividedBy4(length, q.len[0][0], q.len[0][1], q.len[1][0], q.len[1][1]);
  return q;
}

// Widths depend only on W: child numbers 0 and 2 take the lowpass length,
// 1 and 3 the highpass length.
void ComputeWidths(BlockTable& Blocks, std::int32_t W) {
  const Quarters top = QuartersOf(W);
  SetWidths(Blocks, {56, 58}, top.len[0][0]);
  SetWidths(Blocks, {51, 57, 59}, top.len[0][1]);
  SetWidths(Blocks, {52, 54, 60, 62}, top.len[1][0]);
  SetWidths(Blocks, {53, 55, 61, 63}, top.len[1][1]);

  const Quarters even = QuartersOf(top.len[0][0]);  // regions 0.0 and 0.2
  SetWidths(Blocks, {5, 11, 13, 35, 37, 43, 45}, even.len[0][0]);
  SetWidths(Blocks, {4, 6, 12, 14, 36, 38, 44, 46}, even.len[0][1]);
  SetWidths(Blocks, {7, 9, 15, 17, 39, 41, 47, 49}, even.len[1][0]);
  SetWidths(Blocks, {8, 10, 16, 18, 40, 42, 48, 50}, even.len[1][1]);

  const Quarters odd = QuartersOf(top.len[0][1]);  // region 0.1
  SetWidths(Blocks, {19, 21, 27, 29}, odd.len[0][0]);
  SetWidths(Blocks, {20, 22, 28, 30}, odd.len[0][1]);
  SetWidths(Blocks, {23, 25, 31, 33}, odd.len[1][0]);
  SetWidths(Blocks, {24, 26, 32, 34}, odd.len[1][1]);

  std::int32_t lowpass = 0;
  std::int32_t highpass = 0;
  DividedBy2(even.len[0][0], lowpass, highpass);  // region 0.0.0.0
  SetWidths(Blocks, {0, 2}, lowpass);
  SetWidths(Blocks, {1, 3}, highpass);
}

// Heights depend only on H: child numbers 0 and 1 take the lowpass length,
// 2 and 3 the highpass length.
void ComputeHeights(BlockTable& Blocks, std::int32_t H) {
  const Quarters top = QuartersOf(H);
  SetHeights(Blocks, {52, 53}, top.len[0][0]);
  SetHeights(Blocks, {51, 54, 55}, top.len[0][1]);
  SetHeights(Blocks, {56, 57, 60, 61}, top.len[1][0]);
  SetHeights(Blocks, {58, 59, 62, 63}, top.len[1][1]);

  const Quarters low = QuartersOf(top.len[0][0]);  // regions 0.0 and 0.1
  SetHeights(Blocks, {4, 7, 8, 19, 20, 23, 24}, low.len[0][0]);
  SetHeights(Blocks, {5, 6, 9, 10, 21, 22, 25, 26}, low.len[0][1]);
  SetHeights(Blocks, {11, 12, 15, 16, 27, 28, 31, 32}, low.len[1][0]);
  SetHeights(Blocks, {13, 14, 17, 18, 29, 30, 33, 34}, low.len[1][1]);

  const Quarters high = QuartersOf(top.len[0][1]);  // region 0.2
  SetHeights(Blocks, {35, 36, 39, 40}, high.len[0][0]);
  SetHeights(Blocks, {37, 38, 41, 42}, high.len[0][1]);
  SetHeights(Blocks, {43, 44, 47, 48}, high.len[1][0]);
  SetHeights(Blocks, {45, 46, 49, 50}, high.len[1][1]);

  std::int32_t lowpass = 0;
  std::int32_t highpass = 0;
  DividedBy2(low.len[0][0], lowpass, highpass);  // region 0.0.0.0
  SetHeights(Blocks, {0, 1}, lowpass);
  SetHeights(Blocks, {2, 3}, highpass);
}

}  // namespace

void DividedBy2(std::int32_t original_len, std::int32_t& lowpass_len,
                std::int32_t& highpass_len) {
  // Widened so that no length can overflow; the shifts are arithmetic.
  const std::int64_t n = original_len;
  lowpass_len = static_cast<std::int32_t>((n + 2) >> 1);
  highpass_len = static_cast<std::int32_t>((n - 1) >> 1);
}

void DividedBy4(std::int32_t len, std::int32_t& len00, std::int32_t& len01,
                std::int32_t& len10, std::int32_t& len11) {
  std::int32_t templen[2] = {};
  DividedBy2(len, templen[0], templen[1]);
  DividedBy2(templen[0], len00, len01);
  DividedBy2(templen[1], len10, len11);
}

void ComputeBlkSizeAndAddr(BlockTable& Blocks) {
  const std::int32_t W = Blocks[0].width;
  const std::int32_t H = Blocks[0].height;
  ComputeWidths(Blocks, W);
  ComputeHeights(Blocks, H);
  for (std::size_t k = 1; k < Blocks.size(); ++k) {
    const tBLOCK& previous = Blocks[k - 1];
    Blocks[k].blockbuf = previous.blockbuf + std::size_t{previous.width} * previous.height;
  }
}

}  // namespace corvane
