// Exact counts of a group's symbols, as the quantizers gather them and the
// Huffman coder and the optimiser read them; the file stores them cut to 16
// bits (stored_counts.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/symbols.h"
#include "coding/tables.h"

namespace corvane {

using SymbolTotals = std::array<std::uint64_t, kSymbolCount>;

// Adds the symbols of a run of `run` zeros, split as SplitRun splits it.
inline void CountRun(SymbolTotals& totals, std::uint32_t run) {
  SplitRun(run, [&](const SymbolUnit& unit) { ++totals[unit.symbol]; });
}

// Counts every symbol of a stream into `totals` (from zero), skipping the
// extra bytes. False when the stream holds a symbol no stream may carry (the
// end symbol, or 255) or ends inside extra bytes.
inline bool CountStream(std::span<const std::uint8_t> stream, SymbolTotals& totals) {
  totals.fill(0);
  std::size_t pos = 0;
  while (pos < stream.size()) {
    const std::uint8_t symbol = stream[pos];
    if (symbol == kEndOfGroup || symbol == kUnusedSymbol) return false;
    pos += 1 + static_cast<std::size_t>(extra_bytes(symbol));
    ++totals[symbol];
  }
  return pos == stream.size();
}

// The length of a stream with these counts: every symbol and its extra bytes.
inline std::uint64_t StreamBytes(const SymbolTotals& totals) {
  std::uint64_t bytes = 0;
  for (std::size_t s = 1; s < totals.size(); ++s)
    bytes += totals[s] * static_cast<std::uint64_t>(1 + extra_bytes(static_cast<std::uint8_t>(s)));
  return bytes;
}

}  // namespace corvane
