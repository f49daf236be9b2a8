// The compressed image file (".WAV"; it holds an image, not audio).
//
// Every field is a 16-bit integer stored little-endian, markers included
// (0xFFA0 is the bytes A0 FF). Sections follow one another with nothing in
// between; there is no trailer, no overall length and no checksum, and the
// coded data of a group carries no length: a reader finds its end only by
// decoding up to the group's end symbol.
//
//   offset            bytes  section
//   0                 14     start-of-file header (SOFHEAD)
//   14                260    quantizer section (QUANTUM_DATA)
//   274               512    count section of group 1 (HUFFMAN_DATA)
//   786               L1     coded data of group 1, blocks 0 to 18
//   786+L1            512    count section of group 2
//   1298+L1           L2     coded data of group 2, blocks 19 to 51
//   1298+L1+L2        512    count section of group 3
//   1810+L1+L2        L3     coded data of group 3, blocks 52 to 59
//
//   SOFHEAD                       QUANTUM_DATA
//   +0  Soi  u16  0xFFA0 marker   +0    Dqt      u16      0xFFA5
//   +2  Sof  u16  0xFFA2          +2    Lq       u16      0
//   +4  Lf   u16  12              +4    quantaQ  64 x s16 bin width of block i
//   +6  Y    u16  height (rows)   +132  quantaZ  64 x s16 zero zone of block i
//   +8  X    u16  width (pixels)
//   +10 M    s16  128 (the level shift)
//   +12 R    s16  1               HUFFMAN_DATA
//                                 +0  Dht    u16       0xFFA6
//                                 +2  count  255 x u16 occurrences of symbol s;
//                                                      [0] is written as 0
//
// Readers look only at Soi, X and Y of the header; the other markers and
// constants are written for the record and ignored when reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding/tables.h"
#include "wavelet/blkcode.h"

namespace corvane {

struct SOFHEAD {
  std::uint16_t Soi = 0;
  std::uint16_t Sof = 0;
  std::uint16_t Lf = 0;
  std::uint16_t Y = 0;
  std::uint16_t X = 0;
  std::int16_t M = 0;
  std::int16_t R = 0;
};

inline constexpr std::size_t kSofHeadBytes = 14;
inline constexpr std::size_t kQuantSectionBytes = 260;
inline constexpr std::size_t kCountSectionBytes = 512;
inline constexpr int kGroupCount = 3;
// Everything in a file but the coded data of its groups.
inline constexpr std::size_t kFileOverheadBytes =
    kSofHeadBytes + kQuantSectionBytes + kGroupCount * kCountSectionBytes;
static_assert(kFileOverheadBytes == 1810);

// The in-memory records hold exactly the fields of their sections.
static_assert(sizeof(SOFHEAD) == kSofHeadBytes);
static_assert(sizeof(QUANTUM_DATA) == kQuantSectionBytes);
static_assert(sizeof(HUFFMAN_DATA) == kCountSectionBytes);

inline constexpr std::uint16_t kSoiMarker = 0xFFA0;
inline constexpr std::uint16_t kSofMarker = 0xFFA2;
inline constexpr std::uint16_t kDqtMarker = 0xFFA5;
inline constexpr std::uint16_t kDhtMarker = 0xFFA6;
inline constexpr std::int16_t kLevelShift = 128;

// The header of a W x H image as the writer fills it.
SOFHEAD MakeSofHead(std::uint16_t width, std::uint16_t height);

// Field by field, little-endian; `out` and `in` hold the section's bytes.
void StoreSofHead(const SOFHEAD& head, std::uint8_t* out);
SOFHEAD LoadSofHead(const std::uint8_t* in);
void StoreQuantSection(const QUANTUM_DATA& quanta, std::uint8_t* out);
QUANTUM_DATA LoadQuantSection(const std::uint8_t* in);
void StoreCountSection(const HUFFMAN_DATA& table, std::uint8_t* out);
HUFFMAN_DATA LoadCountSection(const std::uint8_t* in);

// Take a section from the file image at lpFile and return the bytes it takes
// (260 and 512). The quantizer table also gives every block its Q and Z.
std::size_t ReadQuantTable(const std::uint8_t* lpFile, QUANTUM_DATA& quanta, BlockTable& Blocks);
std::size_t ReadHuffmanTable(const std::uint8_t* lpFile, HUFFMAN_DATA& hufftable);

}  // namespace corvane
