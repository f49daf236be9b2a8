// What a group's symbols cost once the Huffman coder has built its code: the
// code lengths the file will carry and the exact number of coded bytes, both
// from the symbol counts alone, so the optimiser can price a choice without
// writing any stream. The counts are stored, and the code built, by the
// coder's own rule (coding/stored_counts.h).
#pragma once

#include <array>
#include <cstdint>

#include "coding/stored_counts.h"
#include "coding/symbol_counts.h"
#include "coding/tables.h"

namespace corvane {

// Bits per symbol, its raw extra bits included (8 after 101, 102 and 105,
// 16 after 103, 104 and 106).
using SymbolBits = std::array<double, kSymbolCount>;

// The counts the Huffman coder stores for a group with these counts, by
// `rule`: the plain encoder's (AsCounted) or the optimiser's (Unwrapped).
SymbolCounts StoredCounts(const SymbolTotals& counts, CountRule rule = CountRule::AsCounted);

// The coded bytes of a group with these counts: every symbol's code and extra
// bits, then the end symbol's code, padded to whole bytes.
std::uint64_t CodedGroupBytes(const SymbolTotals& counts, CountRule rule = CountRule::AsCounted);

// Prices for choosing symbols in a group whose counts were `counts`, under
// the optimiser's code. A symbol the counts leave without a code is priced
// one bit above the longest code, roughly what it would cost once it occurs.
SymbolBits SymbolPrices(const SymbolTotals& counts);

}  // namespace corvane
