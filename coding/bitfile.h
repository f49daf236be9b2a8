// A bit cursor over a memory buffer, for writing or for reading, most
// significant bit first: the first bit of a byte is its 0x80 bit, and a
// multi-bit value goes out and comes back with its highest bit first.
//
// Both directions stop at the end of the buffer instead of passing it. A store
// that does not fit is dropped; a fetch past the end yields zero bits. Either
// sets `overrun`, which the coder checks before it trusts a result.
#pragma once

#include <cstdint>
#include <span>

namespace corvane {

struct tagBIT_FILE {
  std::uint8_t* file_buf = nullptr;     // start of the buffer
  std::uint8_t* current_pos = nullptr;  // next byte to be stored or fetched
  std::uint8_t mask = 0x80;             // bit of the current byte in hand
  std::uint32_t buf_len = 0;            // bytes stored or fetched so far
  std::int16_t rack = 0;                // byte being assembled, or last fetched (low 8 bits)
  std::uint8_t* buf_end = nullptr;      // one past the last byte available
  bool overrun = false;                 // a store or fetch met buf_end
};

// A writer at the start of `buffer`.
tagBIT_FILE StartBitOutput(std::span<std::uint8_t> buffer);
// A reader at the start of `data`. It never stores into it.
tagBIT_FILE StartBitInput(std::span<const std::uint8_t> data);

// Appends the low `count` bits of `code` (0 to 32; 0 appends nothing).
void OutputBits(tagBIT_FILE& bit_file, std::uint32_t code, std::int16_t count);
// Appends like OutputBits, then stores the partly filled last byte, if any,
// with its unused low bits 0. Called once, for the last code of a stream.
void OutputEndBits(tagBIT_FILE& bit_file, std::uint32_t code, std::int16_t count);

// The next bit, 0 or 1. A byte is fetched only when its first bit is needed,
// so buf_len counts exactly the bytes that held the bits read.
std::int16_t InputBit(tagBIT_FILE& bit_file);
// The next `bit_count` bits (1 to 32), the first read the most significant.
std::uint32_t InputBits(tagBIT_FILE& bit_file, std::int16_t bit_count);

}  // namespace corvane
