/*
 * Works out what a group of symbols costs in Huffman bits without coding it. True counts go into
 * CoveringCode, which narrows them to 16 bits, has BuildCode make a tree and its codes, and halves
 * the counts and tries again until Covers accepts the result. CodedGroupBytes and SymbolPrices use
 * the lengths of that code. CodeLengths starts from stored counts and builds just once, without
 * that check.
 */
#include "codec/optimize_rate.h"

#include <algorithm>
#include <cstddef>

#include "coding/huffman_tree.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

constexpr std::uint64_t kLargestStoredCount = 65535;

struct Code {
  NodeTable nodes{};
  CodeTable codes{};
  bool complete = false;  // every leaf within kMaxCodeBits
  int root = 0;
};

Code BuildCode(const SymbolCounts& stored) {
  Code code;
  output_counts(stored, code.nodes);
  code.root = build_tree(code.nodes);
  if (code.root >= kSymbolCount) {
    code.complete = convert_tree_to_code(code.nodes, code.codes, 0, 0, code.root);
  }
  return code;
}

// True when the end symbol and every symbol that occurs have a code.
bool Covers(const Code& code, const TrueCounts& occurs) {
  const bool anyOccurs =
      std::any_of(occurs.begin() + 1, occurs.end(), [](std::uint64_t c) { return c > 0; });
  // A root that is a leaf gives codes of no bits, so it can stand only for a group that holds
  // nothing but the end symbol.
  if (code.root < kSymbolCount) return code.root == kEndOfGroup && !anyOccurs;
  if (!code.complete) return false;
  for (std::size_t s = 0; s < occurs.size(); ++s) {
    const bool needed = s == kEndOfGroup || occurs[s] > 0;
    if (needed && code.codes[s].code_bits == 0) return false;
  }
  return true;
}

SymbolCounts Narrowed(const TrueCounts& counts) {
  SymbolCounts stored{};
  for (std::size_t s = 1; s < counts.size(); ++s) stored[s] = static_cast<std::uint16_t>(counts[s]);
  return stored;
}

void Halve(TrueCounts& counts) {
  for (std::uint64_t& c : counts) {
    // A count above zero stays at least 1 (5 becomes 2, 1 stays 1), or a symbol that occurs would
    // drop out of the tree.
    if (c > 0) c = std::max<std::uint64_t>(1, c / 2);
  }
}

int ExtraBits(std::size_t symbol) { return 8 * extra_bytes(static_cast<std::uint8_t>(symbol)); }

// The code built from the first stored counts, the true ones or a halving,
// that covers every symbol that occurs (the coder's own rule).
Code CoveringCode(const TrueCounts& counts, SymbolCounts& stored) {
  TrueCounts scaled = counts;
  scaled[kEndOfGroup] = 0;
  for (;;) {
    if (*std::max_element(scaled.begin(), scaled.end()) <= kLargestStoredCount) {
      stored = Narrowed(scaled);
      Code code = BuildCode(stored);
      if (Covers(code, counts)) return code;
    }
    // Reached when a count is too large to store or a code fails the check. A largest count of
    // 200000 passes the range test after two halvings, at 50000.
    Halve(scaled);
  }
}

std::array<int, kSymbolCount> LengthsOf(const Code& code) {
  std::array<int, kSymbolCount> lengths{};
  for (std::size_t s = 0; s < lengths.size(); ++s) lengths[s] = code.codes[s].code_bits;
  return lengths;
}

std::array<int, kSymbolCount> CoveringLengths(const TrueCounts& counts) {
  SymbolCounts stored{};
  return LengthsOf(CoveringCode(counts, stored));
}

}  // namespace

SymbolCounts StoredCounts(const TrueCounts& counts) {
  SymbolCounts stored{};
  CoveringCode(counts, stored);
  return stored;
}

std::array<int, kSymbolCount> CodeLengths(const SymbolCounts& stored) { return LengthsOf(BuildCode(stored)); }

std::uint64_t CodedGroupBytes(const TrueCounts& counts) {
  const std::array<int, kSymbolCount> lengths = CoveringLengths(counts);
  std::uint64_t bits = static_cast<std::uint64_t>(lengths[kEndOfGroup]);
  for (std::size_t s = 1; s < counts.size(); ++s) {
    bits += counts[s] * static_cast<std::uint64_t>(lengths[s] + ExtraBits(s));
  }
  return (bits + 7) / 8;
}

SymbolBits SymbolPrices(const TrueCounts& counts) {
  const std::array<int, kSymbolCount> lengths = CoveringLengths(counts);
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  SymbolBits prices{};
  for (std::size_t s = 1; s < prices.size(); ++s) {
    // A symbol that does not occur still needs a price: one bit above the longest code, so 10 when
    // that is 9.
    const int length = counts[s] > 0 && lengths[s] > 0 ? lengths[s] : longest + 1;
    prices[s] = static_cast<double>(length + ExtraBits(s));
  }
  return prices;
}

}  // namespace corvane
