// The byte alphabet of a group's symbol stream, and the rules that map bins
// and zero runs to its symbols and back: one home for the quantizers that
// write streams, the Huffman coders that carry them, the decoders that read
// them and the optimiser that prices them.
//
//   byte        meaning                          extra bytes (low byte first)
//   0           end of group (Huffman coder only) -
//   1..100      run of that many zero-zone coefficients
//   101         bin index k, 75..255             1: k
//   102         bin index k, -255..-74           1: -k
//   103         bin index k >= 256               2: k
//   104         bin index k <= -256              2: -k
//   105         run of 101..255                  1: run
//   106         run of 256..65535                2: run
//   107..254    bin index k = byte - 180, -73..74
//   255         never used
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr std::uint8_t kEndOfGroup = 0;
inline constexpr std::uint8_t kLongestShortRun = 100;
inline constexpr std::uint8_t kIndexByteUp = 101;
inline constexpr std::uint8_t kIndexByteDown = 102;
inline constexpr std::uint8_t kIndexWordUp = 103;
inline constexpr std::uint8_t kIndexWordDown = 104;
inline constexpr std::uint8_t kRunByte = 105;
inline constexpr std::uint8_t kRunWord = 106;
inline constexpr std::uint8_t kUnusedSymbol = 255;

// One-byte bin indices: byte = k + kIndexBias for kLowestShortIndex..kHighestShortIndex.
inline constexpr int kIndexBias = 180;
inline constexpr int kLowestShortIndex = -73;
inline constexpr int kHighestShortIndex = 74;

// Number of raw bytes that follow `symbol` in the stream.
constexpr int extra_bytes(std::uint8_t symbol) {
  switch (symbol) {
    case kIndexByteUp:
    case kIndexByteDown:
    case kRunByte:
      return 1;
    case kIndexWordUp:
    case kIndexWordDown:
    case kRunWord:
      return 2;
    default:
      return 0;
  }
}

constexpr bool is_run(std::uint8_t symbol) {
  return (symbol >= 1 && symbol <= kLongestShortRun) || symbol == kRunByte || symbol == kRunWord;
}

// One unit of the stream: a symbol and the value its extra bytes carry,
// written low byte first.
struct SymbolUnit {
  std::uint8_t symbol = 0;
  std::uint8_t extraBytes = 0;
  std::uint16_t value = 0;
  constexpr bool operator==(const SymbolUnit&) const = default;
};

// Bins -73 to 74 have a symbol of their own, with no extra byte.
constexpr bool IsShortBin(std::int32_t k) { return k >= kLowestShortIndex && k <= kHighestShortIndex; }
constexpr std::uint8_t ShortBinSymbol(std::int32_t k) { return static_cast<std::uint8_t>(k + kIndexBias); }

// The unit of bin k, -65535 to 65535 (a bin index of 16-bit coefficients
// lies in -32768..32768): escapes carry the magnitude.
constexpr SymbolUnit BinUnit(std::int32_t k) {
  if (IsShortBin(k)) return {ShortBinSymbol(k), 0, 0};
  const auto magnitude = static_cast<std::uint16_t>(k < 0 ? -k : k);
  if (k > 0) return k <= 255 ? SymbolUnit{kIndexByteUp, 1, magnitude} : SymbolUnit{kIndexWordUp, 2, magnitude};
  return k >= -255 ? SymbolUnit{kIndexByteDown, 1, magnitude} : SymbolUnit{kIndexWordDown, 2, magnitude};
}
constexpr std::uint8_t SymbolOfBin(std::int32_t k) { return BinUnit(k).symbol; }

// The bin a unit that is not a run stands for.
constexpr std::int32_t BinOfUnit(std::uint8_t symbol, std::uint16_t value) {
  switch (symbol) {
    case kIndexByteUp:
    case kIndexWordUp:
      return value;
    case kIndexByteDown:
    case kIndexWordDown:
      return -std::int32_t{value};
    default:
      return symbol - kIndexBias;
  }
}

// The longest run one unit carries.
inline constexpr std::uint32_t kLongestRunUnit = 65535;

// The unit of a run of 1 to kLongestRunUnit zeros.
constexpr SymbolUnit RunUnit(std::uint32_t run) {
  const auto length = static_cast<std::uint16_t>(run);
  if (run <= kLongestShortRun) return {static_cast<std::uint8_t>(run), 0, 0};
  return run <= 255 ? SymbolUnit{kRunByte, 1, length} : SymbolUnit{kRunWord, 2, length};
}

// Hands `emit` the units of a run of any length: runs longer than one unit
// carries are escapes of kLongestRunUnit followed by the rest, which the
// decoder takes as consecutive runs. An empty run has no unit.
template <typename Emit>
constexpr void SplitRun(std::uint32_t run, Emit&& emit) {
  for (; run > kLongestRunUnit; run -= kLongestRunUnit) emit(RunUnit(kLongestRunUnit));
  if (run > 0) emit(RunUnit(run));
}

}  // namespace corvane
