/*
 * Moves single bits between a byte buffer and a one-byte rack, with mask marking the current bit.
 * Writing fills the rack and stores it once the mask has shifted out; reading fetches a new byte
 * when the mask is back at 0x80. The multi-bit calls loop over these two steps, and a stream being
 * written must finish with OutputEndBits or its last partial byte is lost.
 */
#include "coding/bitfile.h"

#include <cassert>

namespace corvane {
namespace {

constexpr std::uint8_t kFirstBit = 0x80;

// Stores the rack at current_pos without advancing; false when it is full.
bool store_rack(tagBIT_FILE& bit_file) {
  if (bit_file.current_pos == bit_file.buf_end) {
    bit_file.overrun = true;
    return false;
  }
  *bit_file.current_pos = static_cast<std::uint8_t>(bit_file.rack & 0xFF);
  ++bit_file.buf_len;
  return true;
}

void output_bit(tagBIT_FILE& bit_file, bool bit) {
  if (bit) bit_file.rack = static_cast<std::int16_t>(bit_file.rack | bit_file.mask);
  bit_file.mask = static_cast<std::uint8_t>(bit_file.mask >> 1);
  if (bit_file.mask != 0) return;
  // When the buffer is full the position stays at buf_end and the rack is still cleared, so later
  // bytes are dropped too and overrun stays set.
  if (store_rack(bit_file)) ++bit_file.current_pos;
  bit_file.rack = 0;
  bit_file.mask = kFirstBit;
}

bool input_bit(tagBIT_FILE& bit_file) {
  if (bit_file.mask == kFirstBit) {
    if (bit_file.current_pos == bit_file.buf_end) {
      bit_file.overrun = true;
      // Without this the last real byte would be read again; the mask still moves on, so eight
      // zero bits follow before the next fetch is tried.
      bit_file.rack = 0;
    } else {
      bit_file.rack = *bit_file.current_pos++;
      ++bit_file.buf_len;
    }
  }
  const bool bit = (bit_file.rack & bit_file.mask) != 0;
  bit_file.mask = static_cast<std::uint8_t>(bit_file.mask >> 1);
  if (bit_file.mask == 0) bit_file.mask = kFirstBit;
  return bit;
}

// Selects bit count - 1 of a code first; an empty selector for count 0.
std::uint32_t top_selector(std::int16_t count) {
  assert(count >= 0 && count <= 32);
  // The test for 0 avoids a shift by -1. A count of 3 gives 4, which the callers shift down
  // through 2 and 1 to 0.
  return count > 0 ? std::uint32_t{1} << (count - 1) : 0;
}

}  // namespace

tagBIT_FILE StartBitOutput(std::span<std::uint8_t> buffer) {
  tagBIT_FILE bit_file;
  bit_file.file_buf = buffer.data();
  bit_file.current_pos = buffer.data();
  bit_file.buf_end = buffer.data() + buffer.size();
  return bit_file;
}

tagBIT_FILE StartBitInput(std::span<const std::uint8_t> data) {
  // One record type serves both directions; a reader only ever fetches.
  auto* start = const_cast<std::uint8_t*>(data.data());
  tagBIT_FILE bit_file;
  bit_file.file_buf = start;
  bit_file.current_pos = start;
  bit_file.buf_end = start + data.size();
  return bit_file;
}

void OutputBits(tagBIT_FILE& bit_file, std::uint32_t code, std::int16_t count) {
  for (std::uint32_t selector = top_selector(count); selector != 0; selector >>= 1) {
    output_bit(bit_file, (code & selector) != 0);
  }
}

void OutputEndBits(tagBIT_FILE& bit_file, std::uint32_t code, std::int16_t count) {
  // The bits 101 alone in a fresh byte end up stored as 0xA0.
  OutputBits(bit_file, code, count);
  // The last byte is stored without advancing: nothing follows it.
  if (bit_file.mask != kFirstBit) store_rack(bit_file);
}

std::int16_t InputBit(tagBIT_FILE& bit_file) { return input_bit(bit_file) ? 1 : 0; }

std::uint32_t InputBits(tagBIT_FILE& bit_file, std::int16_t bit_count) {
  assert(bit_count >= 1);
  std::uint32_t value = 0;
  for (std::uint32_t selector = top_selector(bit_count); selector != 0; selector >>= 1) {
    if (input_bit(bit_file)) value |= selector;
  }
  return value;
}

}  // namespace corvane
