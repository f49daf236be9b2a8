// The byte alphabet of a group's symbol stream, shared by the quantizer that
// writes it and the Huffman coder that carries it.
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

}  // namespace corvane
