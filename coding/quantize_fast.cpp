#include "coding/quantize_fast.h"

#include <bit>

#include "coding/bins.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

class SymbolWriter {
 public:
  SymbolWriter(std::span<std::uint8_t> out, SymbolTotals& counts)
      : at_(out.data()), end_(out.data() + out.size()), start_(out.data()), counts_(counts) {}

  bool full() const { return full_; }
  std::size_t written() const { return static_cast<std::size_t>(at_ - start_); }
  // Room for `units` units of up to three bytes each.
  bool roomFor(std::size_t units) const { return static_cast<std::size_t>(end_ - at_) >= 3 * units; }

  void run(std::uint32_t length) {
    SplitRun(length, [&](const SymbolUnit& u) { unit(u); });
  }
  void index(std::int32_t k) { unit(BinUnit(k)); }

  // For callers that write the common units themselves, after roomFor.
  std::uint8_t* position() const { return at_; }
  void moveTo(std::uint8_t* at) { at_ = at; }
  std::uint64_t* counts() const { return counts_.data(); }
  void finish() { counts_[kEndOfGroup] = 0; }

 private:
  void unit(const SymbolUnit& unit) {
    if (static_cast<std::size_t>(end_ - at_) < std::size_t{1} + unit.extraBytes) {
      full_ = true;
      return;
    }
    ++counts_[unit.symbol];
    *at_++ = unit.symbol;
    if (unit.extraBytes >= 1) *at_++ = static_cast<std::uint8_t>(unit.value & 0xFF);
    if (unit.extraBytes == 2) *at_++ = static_cast<std::uint8_t>(unit.value >> 8);
  }

  std::uint8_t* at_;
  std::uint8_t* end_;
  std::uint8_t* start_;
  SymbolTotals& counts_;
  bool full_ = false;
};

// The units of one word of 64 coefficients, whose zero-zone bits are `word`;
// returns the first coefficient after the last unit written.
std::size_t QuantizeWord(const tBLOCK& block, std::size_t base, std::uint64_t word, std::size_t next,
                         const StepDivider& divider, SymbolWriter& out) {
  // Locals, not members: every byte stored could alias a member, which the
  // compiler would then load again.
  const std::int16_t* const coefficients = block.blockbuf;
  const std::int32_t Z = block.Z;
  const StepDivider local = divider;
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
    if (IsShortBin(k)) {
      const std::uint8_t symbol = ShortBinSymbol(k);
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
  const StepDivider divider(block.Q);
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
                                std::uint64_t* bits, QuantizedPart* part) {
  if (first < 0 || last >= kBlockCount) return -1;
  counts.fill(0);
  SymbolWriter writer(out, counts);
  for (int k = first; k <= last; ++k) {
    const std::size_t before = writer.written();
    if (!QuantizeBlock(Blocks[static_cast<std::size_t>(k)], writer, bits)) {
      if (part != nullptr) *part = {k, before};
      return -1;
    }
  }
  writer.finish();
  return static_cast<std::int64_t>(writer.written());
}

}  // namespace corvane
