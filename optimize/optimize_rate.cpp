/*
 * Each question about a group's counts is answered by having choose_counts build a code in local
 * tables and copying out the part wanted: stored counts, coded size or prices. Nothing is kept
 * between calls.
 */
#include "optimize/optimize_rate.h"

#include <algorithm>
#include <cstddef>

#include "coding/huffman_tree.h"
#include "coding/stored_counts.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

struct Code {
  NodeTable nodes{};
  CodeTable codes{};
};

// The code the coder builds for a group with these counts.
CodeTable CodeOf(const SymbolTotals& counts, CountRule rule) {
  Code code;
  choose_counts(rule, counts, code.nodes, code.codes);
  return code.codes;
}

int ExtraBits(std::size_t symbol) { return 8 * extra_bytes(static_cast<std::uint8_t>(symbol)); }

}  // namespace

SymbolCounts StoredCounts(const SymbolTotals& counts, CountRule rule) {
  Code code;
  return choose_counts(rule, counts, code.nodes, code.codes);
}

std::uint64_t CodedGroupBytes(const SymbolTotals& counts, CountRule rule) {
  // Adding 7 before the division rounds up, so 17 bits take 3 bytes.
  return (CodedBits(counts, CodeOf(counts, rule)) + 7) / 8;
}

SymbolBits SymbolPrices(const SymbolTotals& counts) {
  const CodeTable codes = CodeOf(counts, CountRule::Unwrapped);
  const auto longest = std::max_element(codes.begin(), codes.end(), [](const CODE& a, const CODE& b) {
                         return a.code_bits < b.code_bits;
                       })->code_bits;
  SymbolBits prices{};
  for (std::size_t s = 1; s < prices.size(); ++s) {
    // With a longest code of 12 bits, an uncoded symbol with 8 extra bits is priced 12 + 1 + 8 =
    // 21. Entry 0 is skipped and stays 0.
    const int length = counts[s] > 0 && codes[s].code_bits > 0 ? codes[s].code_bits : longest + 1;
    prices[s] = static_cast<double>(length + ExtraBits(s));
  }
  return prices;
}

}  // namespace corvane
