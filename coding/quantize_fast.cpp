#include "coding/quantize_fast.h"

#include <bit>

#include "coding/symbols.h"

namespace corvane {
namespace {

constexpr std::uint32_t kLongestWordRun = 65535;

// floor(n / Q) for 0 <= n < 2^16 as (n * ceil(2^32 / Q)) >> 32: the error of
// the reciprocal times n stays below 2^-16, less than any nonzero fraction
// n / Q can have.
struct Divider {
  std::uint64_t reciprocal;
  explicit Divider(std::int16_t Q)
      : reciprocal(((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(Q) - 1) /
                   static_cast<std::uint64_t>(Q)) {}
  std::uint32_t quotient(std::uint32_t n) const {
    return static_cast<std::uint32_t>((n * reciprocal) >> 32);
  }
};

class SymbolWriter {
 public:
  SymbolWriter(std::span<std::uint8_t> out, SymbolTotals& counts)
      : at_(out.data()), end_(out.data() + out.size()), start_(out.data()), counts_(counts) {}

  bool full() const { return full_; }
  std::size_t written() const { return static_cast<std::size_t>(at_ - start_); }
  // Room for `units` units of up to three bytes each.
  bool roomFor(std::size_t units) const { return static_cast<std::size_t>(end_ - at_) >= 3 * units; }

  void run(std::uint32_t length) {
    for (; length > kLongestWordRun; length -= kLongestWordRun) unit(kRunWord, 2, kLongestWordRun);
    if (length == 0) return;
    if (length <= kLongestShortRun) {
      unit(static_cast<std::uint8_t>(length), 0, 0);
    } else {
      unit(length <= 255 ? kRunByte : kRunWord, length <= 255 ? 1 : 2, length);
    }
  }

  void index(std::int32_t k) {
    if (k >= kLowestShortIndex && k <= kHighestShortIndex) {
      unit(static_cast<std::uint8_t>(k + kIndexBias), 0, 0);
    } else if (k > 0) {
      unit(k <= 255 ? kIndexByteUp : kIndexWordUp, k <= 255 ? 1 : 2, static_cast<std::uint32_t>(k));
    } else {
      unit(k >= -255 ? kIndexByteDown : kIndexWordDown, k >= -255 ? 1 : 2,
           static_cast<std::uint32_t>(-k));
    }
  }

  // For callers that write the common units themselves, after roomFor.
  std::uint8_t* position() const { return at_; }
  void moveTo(std::uint8_t* at) { at_ = at; }
  std::uint64_t* counts() const { return counts_.data(); }
  void finish() { counts_[kEndOfGroup] = 0; }

 private:
  void unit(std::uint8_t symbol, int extra, std::uint32_t value) {
    if (static_cast<std::size_t>(end_ - at_) < static_cast<std::size_t>(1 + extra)) {
      full_ = true;
      return;
    }
    ++counts_[symbol];
    *at_++ = symbol;
    if (extra >= 1) *at_++ = static_cast<std::uint8_t>(value & 0xFF);
    if (extra == 2) *at_++ = static_cast<std::uint8_t>(value >> 8);
  }

  std::uint8_t* at_;
  std::uint8_t* end_;
  std::uint8_t* start_;
  SymbolTotals& counts_;
  bool full_ = false;
};

// Bin index of a coefficient outside the zero zone: (c - Z) / Q + 1 above it,
// (c + Z) / Q (toward zero) at or below it (c = 0 too, with Z = 0); with
// s = -1 for c <= 0 and 0 above, and m = |c| - Z, that is (m / Q ^ s) + 1,
// without a branch on the sign.
std::int32_t BinIndex(std::int32_t c, std::int32_t Z, const Divider& divider) {
  const std::int32_t sign = (c - 1) >> 31;
  const auto magnitude = static_cast<std::uint32_t>((c ^ sign) - sign - Z);
  return (static_cast<std::int32_t>(divider.quotient(magnitude)) ^ sign) + 1;
}

bool IsShortIndex(std::int32_t k) { return k >= kLowestShortIndex && k <= kHighestShortIndex; }

// The units of one word of 64 coefficients, whose zero-zone bits are `word`;
// returns the first coefficient after the last unit written.
std::size_t QuantizeWord(const tBLOCK& block, std::size_t base, std::uint64_t word, std::size_t next,
                         const Divider& divider, SymbolWriter& out) {
  // Locals, not members: every byte stored could alias a member, which the
  // compiler would then load again.
  const std::int16_t* const coefficients = block.blockbuf;
  const std::int32_t Z = block.Z;
  const Divider local = divider;
  if (!out.roomFor(2 * 64)) {
    for (; word != 0; word &= word - 1) {
      const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(word));
      out.run(static_cast<std::uint32_t>(i - next));
      out.index(BinIndex(coefficients[i], Z, local));
      next = i + 1;
    }
    return next;
  }
  std::uint8_t* at = out.position();
  std::uint64_t* const counts = out.counts();
  for (; word != 0; word &= word - 1) {
    const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(word));
    const auto run = static_cast<std::uint32_t>(i - next);
    const std::int32_t k = BinIndex(coefficients[i], Z, local);
    next = i + 1;
    if (run <= kLongestShortRun) {
      // An empty run writes no byte; its count goes to the end symbol's
      // counter, which is reset at the end.
      *at = static_cast<std::uint8_t>(run);
      at += run != 0 ? 1 : 0;
      ++counts[run];
    } else {
      out.moveTo(at);
      out.run(run);
      at = out.position();
    }
    if (IsShortIndex(k)) {
      const auto symbol = static_cast<std::uint8_t>(k + kIndexBias);
      *at++ = symbol;
      ++counts[symbol];
    } else {
      out.moveTo(at);
      out.index(k);
      at = out.position();
    }
  }
  out.moveTo(at);
  return next;
}

bool QuantizeBlock(const tBLOCK& block, SymbolWriter& out, std::uint64_t* bits) {
  if (block.Q < 1 || block.Z < 0) return false;
  const std::size_t n = std::size_t{block.width} * block.height;
  const Divider divider(block.Q);
  ZoneBits(block.blockbuf, n, block.Z, bits);
  std::size_t next = 0;  // first coefficient not yet written or counted in a run
  for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
    next = QuantizeWord(block, 64 * w, bits[w], next, divider, out);
    if (out.full()) return false;
  }
  out.run(static_cast<std::uint32_t>(n - next));
  return !out.full();
}

}  // namespace

std::int64_t QuantizeBlocksFast(const BlockTable& Blocks, int first, int last,
                                std::span<std::uint8_t> out, SymbolTotals& counts,
                                std::uint64_t* bits) {
  if (first < 0 || last >= kBlockCount) return -1;
  counts.fill(0);
  SymbolWriter writer(out, counts);
  for (int k = first; k <= last; ++k)
    if (!QuantizeBlock(Blocks[static_cast<std::size_t>(k)], writer, bits)) return -1;
  writer.finish();
  return static_cast<std::int64_t>(writer.written());
}

}  // namespace corvane
