/*
 * Converts the header, quantizer and count sections between structs and file bytes. The fields go
 * through 16-bit helpers that move the caller's pointer on, so the order of the statements is the
 * file layout and each Store function must match its Load. Lengths are not checked here, so the
 * caller must supply room or data for a whole section.
 */
#include "codec/format.h"

namespace corvane {
namespace {

void store16(std::uint8_t*& at, std::uint16_t value) {
  *at++ = static_cast<std::uint8_t>(value & 0xFFu);
  *at++ = static_cast<std::uint8_t>(value >> 8);
}

void store16(std::uint8_t*& at, std::int16_t value) {
  store16(at, static_cast<std::uint16_t>(value));  // two's complement bits
}

std::uint16_t load16(const std::uint8_t*& at) {
  // The low byte comes first: the bytes A0 FF give 0xA0 | 0xFF00 = 0xFFA0.
  const auto value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  at += 2;
  return value;
}

std::int16_t loadSigned16(const std::uint8_t*& at) {
  return static_cast<std::int16_t>(load16(at));
}

}  // namespace

SOFHEAD MakeSofHead(std::uint16_t width, std::uint16_t height) {
  // Filled by position: height goes before width because Y stands before X in SOFHEAD.
  return SOFHEAD{kSoiMarker, kSofMarker, 12, height, width, kLevelShift, 1};
}

void StoreSofHead(const SOFHEAD& head, std::uint8_t* out) {
  store16(out, head.Soi);
  store16(out, head.Sof);
  store16(out, head.Lf);
  store16(out, head.Y);
  store16(out, head.X);
  store16(out, head.M);
  store16(out, head.R);
}

SOFHEAD LoadSofHead(const std::uint8_t* in) {
  SOFHEAD head;
  head.Soi = load16(in);
  head.Sof = load16(in);
  head.Lf = load16(in);
  head.Y = load16(in);
  head.X = load16(in);
  head.M = loadSigned16(in);
  head.R = loadSigned16(in);
  return head;
}

void StoreQuantSection(const QUANTUM_DATA& quanta, std::uint8_t* out) {
  store16(out, quanta.Dqt);
  store16(out, quanta.Lq);
  // All 64 Q values precede the Z values: 4 + 128 + 128 = 260 bytes.
  for (const std::int16_t q : quanta.quantaQ) store16(out, q);
  for (const std::int16_t z : quanta.quantaZ) store16(out, z);
}

QUANTUM_DATA LoadQuantSection(const std::uint8_t* in) {
  QUANTUM_DATA quanta;
  quanta.Dqt = load16(in);
  quanta.Lq = load16(in);
  for (std::int16_t& q : quanta.quantaQ) q = loadSigned16(in);
  for (std::int16_t& z : quanta.quantaZ) z = loadSigned16(in);
  return quanta;
}

void StoreCountSection(const HUFFMAN_DATA& table, std::uint8_t* out) {
  store16(out, table.Dht);
  // 255 counts follow the marker: 2 + 510 = 512 bytes.
  for (const std::uint16_t count : table.count) store16(out, count);
}

HUFFMAN_DATA LoadCountSection(const std::uint8_t* in) {
  HUFFMAN_DATA table;
  table.Dht = load16(in);
  for (std::uint16_t& count : table.count) count = load16(in);
  return table;
}

std::size_t ReadQuantTable(const std::uint8_t* lpFile, QUANTUM_DATA& quanta, BlockTable& Blocks) {
  quanta = LoadQuantSection(lpFile);
  // Entry i belongs to block i, so the table must not hold more blocks than the 64 entries.
  for (std::size_t i = 0; i < Blocks.size(); ++i) {
    Blocks[i].Q = quanta.quantaQ[i];
    Blocks[i].Z = quanta.quantaZ[i];
  }
  return kQuantSectionBytes;
}

std::size_t ReadHuffmanTable(const std::uint8_t* lpFile, HUFFMAN_DATA& hufftable) {
  hufftable = LoadCountSection(lpFile);
  return kCountSectionBytes;
}

}  // namespace corvane
