// The counts a group's code is built from, as the file stores them, and what
// the code makes of a group. Encoders and the optimiser both go through here,
// so the size priced is the size written.
#pragma once

#include <cstdint>

#include "coding/huffman_tree.h"
#include "coding/symbol_counts.h"
#include "coding/tables.h"

namespace corvane {

// The counts to store for a group with these occurrences (the end symbol's
// entry is ignored): the true ones when every one is at most 65535 and the
// tree they build gives every symbol that occurs, and the end symbol, a code
// of at most kMaxCodeBits. Otherwise every non-zero count c becomes
// max(1, c / 2), repeatedly, until both hold. `nodes` and `codes` are left
// holding the tree and the code of the counts returned.
SymbolCounts choose_stored_counts(SymbolTotals counts, NodeTable& nodes, CodeTable& codes);

// Which counts a group's code is built from. The tree adds weights in 16
// bits, so once a group's counts add up to more than 65535 its inner
// weights wrap and the code it builds can be far longer than the counts
// call for, by 5 to 10 % on images of many megapixels.
enum class CountRule {
  AsCounted,  // choose_stored_counts: the plain encoder's, byte for byte
  Unwrapped,  // choose_unwrapped_counts: halved until no weight wraps
};

// The counts to store for a group with these occurrences so that its tree
// is a true Huffman tree of them: every non-zero count c becomes
// max(1, c / 2), repeatedly, until all of them and the end symbol's weight
// add up to at most 65535 and every symbol that occurs, and the end
// symbol, gets a code of at most kMaxCodeBits.
SymbolCounts choose_unwrapped_counts(SymbolTotals counts, NodeTable& nodes, CodeTable& codes);

// The one the rule names.
SymbolCounts choose_counts(CountRule rule, const SymbolTotals& counts, NodeTable& nodes,
                           CodeTable& codes);

// Bits of the coded data of a stream with these occurrences under `codes`:
// every symbol's code and extra bits, then the end symbol's code.
std::uint64_t CodedBits(const SymbolTotals& occurrences, const CodeTable& codes);

}  // namespace corvane
