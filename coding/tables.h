// The two tables the entropy side shares with the compressed file: the
// quantizer table and a group's symbol count table. Their byte layouts in the
// file are written and read field by field by the codec driver.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

inline constexpr int kSymbolCount = 255;  // symbols 0 (end of group) to 254

struct QUANTUM_DATA {
  std::uint16_t Dqt = 0;  // section marker, 0xFFA5 when written
  std::uint16_t Lq = 0;
  std::array<std::int16_t, 64> quantaQ{};  // bin width of block i
  std::array<std::int16_t, 64> quantaZ{};  // zero-zone bound of block i
};

using SymbolCounts = std::array<std::uint16_t, kSymbolCount>;

struct HUFFMAN_DATA {
  std::uint16_t Dht = 0;  // section marker, 0xFFA6 when written
  SymbolCounts count{};   // occurrences of each symbol in the group; [0] unused
};

}  // namespace corvane
