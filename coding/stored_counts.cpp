/*
 * Finds 16-bit counts with a usable Huffman code by trial: 64-bit totals are narrowed, a tree and
 * code are built and tested, and on failure the totals are halved for another try. Each trial
 * overwrites the caller's nodes and codes, so the last one matches the result. CodedBits prices a
 * stream from such codes and its true occurrences.
 */
#include "coding/stored_counts.h"

#include <algorithm>
#include <cstddef>

namespace corvane {
namespace {

constexpr std::uint64_t kLargestStoredCount = 65535;

bool any_symbol_occurs(const SymbolTotals& counts) {
  return std::any_of(counts.begin() + 1, counts.end(), [](std::uint64_t c) { return c > 0; });
}

// Builds the tree and code of `stored`. True when the end symbol and every
// symbol that occurs get a code.
bool code_covers(const SymbolCounts& stored, const SymbolTotals& occurs, NodeTable& nodes,
                 CodeTable& codes) {
  // Cleared for each trial, since a code length left from the last one would hide a symbol the new
  // tree lost.
  nodes = {};
  codes = {};
  output_counts(stored, nodes);
  const int root = build_tree(nodes);
  if (root < kSymbolCount) return root == kEndOfGroup && !any_symbol_occurs(occurs);
  if (!convert_tree_to_code(nodes, codes, 0, 0, root)) return false;
  for (std::size_t s = 0; s < occurs.size(); ++s) {
    const bool needed = s == kEndOfGroup || occurs[s] > 0;
    // Two weights of 32768 add up to 65536, which wraps to 0 and drops out of the tree; the
    // symbols beneath keep length 0 and are caught here.
    if (needed && codes[s].code_bits == 0) return false;
  }
  return true;
}

SymbolCounts narrowed(const SymbolTotals& counts) {
  SymbolCounts stored{};
  for (std::size_t s = 1; s < counts.size(); ++s) stored[s] = static_cast<std::uint16_t>(counts[s]);
  return stored;
}

void halve(SymbolTotals& counts) {
  for (std::uint64_t& c : counts) {
    // 5 becomes 2, then 1, and stays there: a symbol that occurs needs a weight to get a code.
    if (c > 0) c = std::max<std::uint64_t>(1, c / 2);
  }
}

}  // namespace

// Halving ends at the latest when every count is 1, as 255 equal weights give
// a tree of depth 8 without any wrap.
SymbolCounts choose_stored_counts(SymbolTotals counts, NodeTable& nodes, CodeTable& codes) {
  counts[kEndOfGroup] = 0;
  const SymbolTotals occurs = counts;
  for (;;) {
    if (*std::max_element(counts.begin(), counts.end()) <= kLargestStoredCount) {
      const SymbolCounts stored = narrowed(counts);
      if (code_covers(stored, occurs, nodes, codes)) return stored;
    }
    halve(counts);
  }
}

SymbolCounts choose_unwrapped_counts(SymbolTotals counts, NodeTable& nodes, CodeTable& codes) {
  counts[kEndOfGroup] = 0;
  const SymbolTotals occurs = counts;
  for (;;) {
    // Counts 40000 and 30000 give 70001 and are halved; 20000 and 15000 give 35001, and no inner
    // weight can exceed that total.
    std::uint64_t total = 1;  // the end symbol's weight
    for (const std::uint64_t c : counts) total += c;
    if (total <= kLargestStoredCount) {
      const SymbolCounts stored = narrowed(counts);
      if (code_covers(stored, occurs, nodes, codes)) return stored;
    }
    halve(counts);
  }
}

SymbolCounts choose_counts(CountRule rule, const SymbolTotals& counts, NodeTable& nodes,
                           CodeTable& codes) {
  return rule == CountRule::Unwrapped ? choose_unwrapped_counts(counts, nodes, codes)
                                      : choose_stored_counts(counts, nodes, codes);
}

std::uint64_t CodedBits(const SymbolTotals& occurrences, const CodeTable& codes) {
  std::uint64_t bits = static_cast<std::uint64_t>(codes[kEndOfGroup].code_bits);
  for (std::size_t s = 1; s < occurrences.size(); ++s) {
    const auto extra = static_cast<std::uint64_t>(extra_bytes(static_cast<std::uint8_t>(s)));
    // Ten occurrences of a symbol with a 5-bit code and two extra bytes add 10 * (5 + 16) = 210
    // bits.
    bits += occurrences[s] * (static_cast<std::uint64_t>(codes[s].code_bits) + 8 * extra);
  }
  return bits;
}

}  // namespace corvane
