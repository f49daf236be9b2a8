// What a group's symbols cost once the Huffman coder has built its code: the
// code lengths the file will carry and the exact number of coded bytes, both
// from the symbol counts alone, so the optimiser can price a choice without
// writing any stream.
#pragma once

#include <array>
#include <cstdint>

#include "coding/tables.h"

namespace corvane {

// Symbol counts of one group, not cut to the 16 bits of the stored table.
using TrueCounts = std::array<std::uint64_t, kSymbolCount>;

// Bits per symbol, its raw extra bits included (8 after 101, 102 and 105,
// 16 after 103, 104 and 106).
using SymbolBits = std::array<double, kSymbolCount>;

// The counts the Huffman coder stores for a group with these true counts: the
// true ones when they fit 16 bits and give every symbol a code of at most 32
// bits, else the first halving that does (the coder's own rule).
SymbolCounts StoredCounts(const TrueCounts& counts);

// Code length of every symbol in the code built from `stored` (0 for a symbol
// outside the tree).
std::array<int, kSymbolCount> CodeLengths(const SymbolCounts& stored);

// The coded bytes of a group with these counts: every symbol's code and extra
// bits, then the end symbol's code, padded to whole bytes.
std::uint64_t CodedGroupBytes(const TrueCounts& counts);

// Prices for choosing symbols in a group whose counts were `counts`. A symbol
// the counts leave without a code is priced one bit above the longest code,
// roughly what it would cost once it occurs.
SymbolBits SymbolPrices(const TrueCounts& counts);

}  // namespace corvane
