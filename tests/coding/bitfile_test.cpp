/*
 * Checks the bit writer and the bit reader, which keep their state in the same struct,
 * tagBIT_FILE. A writer is started on a buffer, takes fields through OutputBits and is finished by
 * OutputEndBits, which writes one last field and stores a partly filled byte. A reader is started
 * on the stored bytes and returns the fields in the same order and widths. In both directions
 * buf_len counts the bytes stored or fetched, and overrun tells that the buffer was too short. The
 * tests compare exact bytes, look at state between calls, cross the buffer's end and send random
 * fields both ways.
 */
#include "coding/bitfile.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drops the part of the buffer the writer did not reach; buf_len must not exceed the buffer's
// size.
Bytes stored(const Bytes& buffer, const tagBIT_FILE& bit_file) {
  return Bytes(buffer.begin(), buffer.begin() + bit_file.buf_len);
}

TEST(BitFile, WritesAndReadsMostSignificantBitFirst) {
  Bytes buffer(4, 0xEE);
  tagBIT_FILE out = StartBitOutput(buffer);
  OutputBits(out, 1, 1);
  OutputBits(out, 0b010, 3);
  // The fields 1, 010 and 00000101 join to 1010 0000 0101. Four zeros fill up the second byte,
  // which gives A0 50.
  OutputBits(out, 5, 8);
  // A last field of zero bits adds nothing and just stores the unfinished byte.
  OutputEndBits(out, 0, 0);
  EXPECT_EQ(out.buf_len, 2u);
  EXPECT_EQ(stored(buffer, out), (Bytes{0xA0, 0x50}));
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_FALSE(out.overrun);

  tagBIT_FILE in = StartBitInput(std::span(buffer).first(2));
  EXPECT_EQ(InputBit(in), 1);
  EXPECT_EQ(InputBits(in, 3), 2u);
  EXPECT_EQ(InputBits(in, 8), 5u);
  EXPECT_EQ(in.buf_len, 2u);
  EXPECT_FALSE(in.overrun);
}

TEST(BitFile, FinishingStoresOnlyAPartlyFilledByte) {
  struct Case {
    std::int16_t bits;
    Bytes bytes;
  };
  // All ones, so the zero fill of the last byte shows.
  for (const Case& c : {Case{0, {}}, Case{1, {0x80}}, Case{7, {0xFE}}, Case{8, {0xFF}},
                        Case{9, {0xFF, 0x80}}, Case{16, {0xFF, 0xFF}}}) {
    SCOPED_TRACE(c.bits);
    Bytes buffer(4, 0);
    tagBIT_FILE out = StartBitOutput(buffer);
    // Only the low c.bits bits of the value may be written. Nine ones give FF and then a single
    // one followed by seven zeros, 80; eight ones leave nothing for finishing to store.
    OutputBits(out, 0xFFFFFFFF, c.bits);
    OutputEndBits(out, 0, 0);
    EXPECT_EQ(stored(buffer, out), c.bytes);
  }
  // The last code itself may complete the byte.
  Bytes buffer(2, 0);
  tagBIT_FILE out = StartBitOutput(buffer);
  OutputBits(out, 0b1010, 4);
  OutputEndBits(out, 0b0101, 4);
  EXPECT_EQ(stored(buffer, out), (Bytes{0xA5}));
}

TEST(BitFile, ZeroBitsLeaveTheWriterUnchanged) {
  Bytes buffer(2, 0);
  tagBIT_FILE out = StartBitOutput(buffer);
  OutputBits(out, 0b101, 3);
  // Taken in the middle of a byte, with three bits pending, so that a stray bit from the all-ones
  // value would show in rack or mask.
  const tagBIT_FILE before = out;
  OutputBits(out, 0xFFFFFFFF, 0);
  EXPECT_EQ(out.current_pos, before.current_pos);
  EXPECT_EQ(out.mask, before.mask);
  EXPECT_EQ(out.rack, before.rack);
  EXPECT_EQ(out.buf_len, before.buf_len);
}

TEST(BitFile, ReaderFetchesAByteOnlyWhenItsFirstBitIsNeeded) {
  const Bytes data = {0x01, 0x2B};
  tagBIT_FILE in = StartBitInput(data);
  // 01 2B read as one number is 1 * 256 + 43 = 299.
  EXPECT_EQ(InputBits(in, 16), 299u);
  EXPECT_EQ(in.buf_len, 2u);

  in = StartBitInput(data);
  EXPECT_EQ(in.buf_len, 0u);
  EXPECT_EQ(InputBit(in), 0);
  EXPECT_EQ(in.buf_len, 1u);
  EXPECT_EQ(InputBits(in, 7), 1u);
  EXPECT_EQ(in.buf_len, 1u);
  // The ninth bit is the top bit of 2B, a 0, and asking for it is what fetches the second byte.
  EXPECT_EQ(InputBit(in), 0);
  EXPECT_EQ(in.buf_len, 2u);
}

TEST(BitFile, ThirtyTwoBitValues) {
  Bytes buffer(4, 0);
  tagBIT_FILE out = StartBitOutput(buffer);
  // The widest field, written by the finishing call alone. It needs care because shifting a 32-bit
  // value by 32 is undefined in C++.
  OutputEndBits(out, 0xDEADBEEF, 32);
  EXPECT_EQ(buffer, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  tagBIT_FILE in = StartBitInput(buffer);
  EXPECT_EQ(InputBits(in, 32), 0xDEADBEEFu);
}

TEST(BitFile, WriterStopsAtTheEndOfItsBuffer) {
  // Room for 2 bytes inside a larger guarded buffer; 20 bits need 3.
  for (const bool complete_the_byte : {false, true}) {
    Bytes buffer(4, 0xEE);
    tagBIT_FILE out = StartBitOutput(std::span(buffer).first(2));
    // Filling the buffer exactly is not an overrun; the flag may rise only with the next byte.
    OutputBits(out, 0xABCD, 16);
    EXPECT_FALSE(out.overrun);
    // A third byte can come about in two ways, by completing eight bits or by finishing with four
    // pending, and both must be refused.
    if (complete_the_byte) {
      OutputBits(out, 0xFF, 8);
    } else {
      OutputEndBits(out, 0xF, 4);
    }
    EXPECT_TRUE(out.overrun);
    EXPECT_EQ(out.buf_len, 2u);
    EXPECT_EQ(buffer, (Bytes{0xAB, 0xCD, 0xEE, 0xEE}));
  }

  Bytes none;
  tagBIT_FILE out = StartBitOutput(none);
  OutputEndBits(out, 0, 0);
  EXPECT_FALSE(out.overrun) << "nothing to store";
  OutputEndBits(out, 1, 1);
  EXPECT_TRUE(out.overrun);
  EXPECT_EQ(out.buf_len, 0u);
}

TEST(BitFile, ReaderPastTheEndGetsZerosAndReportsIt) {
  const std::vector<std::uint8_t> heap_copy = {0xFF};  // exact size, so overreads show
  tagBIT_FILE in = StartBitInput(heap_copy);
  EXPECT_EQ(InputBits(in, 8), 0xFFu);
  EXPECT_FALSE(in.overrun);
  // All twelve bits lie past the end, so each reads as 0.
  EXPECT_EQ(InputBits(in, 12), 0u);
  EXPECT_TRUE(in.overrun);
  EXPECT_EQ(in.buf_len, 1u) << "bytes that were not there are not counted";

  tagBIT_FILE empty = StartBitInput({});
  EXPECT_EQ(InputBit(empty), 0);
  EXPECT_TRUE(empty.overrun);
}

TEST(BitFile, RandomFieldsRoundTrip) {
  std::mt19937 random(99);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<std::uint32_t, std::int16_t>> fields(1 + random() % 300);
    std::size_t total_bits = 0;
    for (auto& [value, bits] : fields) {
      bits = static_cast<std::int16_t>(random() % 33);
      // Values are cut to their width because the reader returns just those bits: 5 bits keep 0 to
      // 31. Width 32 has its own mask, as 1u << 32 is undefined.
      value = static_cast<std::uint32_t>(random()) & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
      total_bits += static_cast<std::size_t>(bits);
    }
    // Rounded up to whole bytes, 12 bits taking 2. With no byte to spare, storing one too many
    // would raise overrun.
    Bytes buffer((total_bits + 7) / 8);
    tagBIT_FILE out = StartBitOutput(buffer);
    for (std::size_t i = 0; i + 1 < fields.size(); ++i)
      OutputBits(out, fields[i].first, fields[i].second);
    OutputEndBits(out, fields.back().first, fields.back().second);
    ASSERT_FALSE(out.overrun);
    ASSERT_EQ(out.buf_len, buffer.size());

    tagBIT_FILE in = StartBitInput(buffer);
    for (const auto& [value, bits] : fields) {
      // Fields of zero width put nothing into the stream, so there is nothing to read back.
      if (bits > 0) {
        ASSERT_EQ(InputBits(in, bits), value);
      }
    }
    // The reader must have fetched exactly the bytes the writer stored, the partly filled last one
    // included.
    EXPECT_EQ(in.buf_len, out.buf_len);
    EXPECT_FALSE(in.overrun);
  }
}

}  // namespace
}  // namespace corvane
