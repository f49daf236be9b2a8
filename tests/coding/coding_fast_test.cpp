// The fast symbol coder and Huffman coder against the plain ones: the same
// streams, counts and coded bytes, and the same verdict and coefficients on
// damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "coding/huffman.h"
#include "coding/huffman_fast.h"
#include "coding/quantize.h"
#include "coding/quantize_fast.h"
#include "coding/stored_counts.h"
#include "coding/symbols.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;
using Coefficients = std::vector<std::int16_t>;

// Blocks 0 to 3 of one group over one coefficient area, with the slack the
// fast coder reads past each block. Not copied: the blocks point into the
// area.
struct Group {
  Coefficients area;
  BlockTable Blocks{};

  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  Group(const std::vector<std::size_t>& sizes, std::int16_t Q, std::int16_t Z) {
    std::size_t total = 0;
    for (const std::size_t n : sizes) total += n;
    area.assign(total + 64, 0);
    std::int16_t* at = area.data();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const std::size_t width = std::min<std::size_t>(sizes[k], 1000);  // sizes above divide by it
      Blocks[k] = {at, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(sizes[k] / width), Q, Z};
      at += sizes[k];
    }
  }
  int last() const {
    int k = 0;
    while (Blocks[static_cast<std::size_t>(k + 1)].width != 0) ++k;
    return k;
  }
};

// Mostly zero-zone values, some small bins, some escapes at every edge.
void Fill(Group& group, std::mt19937& random, int zeroPercent, int spread) {
  std::uniform_int_distribution<int> percent(0, 99), value(-spread, spread), edge(0, 9);
  const std::int16_t edges[] = {255, 256, -255, -256, 32767, -32768, 74, 75, -73, -74};
  const std::size_t n = group.area.size() - 64;
  for (std::size_t i = 0; i < n; ++i) {
    const int p = percent(random);
    if (p < zeroPercent) group.area[i] = 0;
    else if (p < zeroPercent + 2) group.area[i] = edges[edge(random)];
    else group.area[i] = static_cast<std::int16_t>(value(random));
  }
}

struct Quantized {
  std::int64_t length = 0;
  Bytes stream;
  SymbolTotals totals{};
};

Quantized Fast(const Group& group, std::size_t room) {
  Quantized q;
  q.stream.assign(room, 0);
  std::vector<std::uint64_t> bits(group.area.size() / 64 + 2);
  q.length = QuantizeBlocksFast(group.Blocks, 0, group.last(), q.stream, q.totals, bits.data());
  if (q.length >= 0) q.stream.resize(static_cast<std::size_t>(q.length));
  return q;
}

Quantized Plain(const Group& group, std::size_t room, SymbolCounts& counts) {
  Quantized q;
  q.stream.assign(room, 0);
  counts.fill(0);
  q.length = QuantizeBlk(group.Blocks, q.stream, 0, group.last(), counts);
  if (q.length >= 0) q.stream.resize(static_cast<std::size_t>(q.length));
  return q;
}

struct QuantizerCase {
  std::vector<std::size_t> sizes;
  std::int16_t Q, Z;
  int zeroPercent, spread;
};

const QuantizerCase kQuantizerCases[] = {
    {{40, 1, 130, 64, 65}, 10, 12, 50, 300},
    {{4000, 333}, 1, 0, 20, 40000},       // Q 1: every value its own bin
    {{5000}, 25, 30, 95, 100},            // sparse, long runs
    {{70000, 3}, 17, 20, 100, 0},         // a run beyond one escape
    {{700, 700}, 3000, 3600, 10, 32768},  // huge steps
    {{257, 255}, 2, 0, 0, 600},           // Z 0: no zero zone
};

TEST(QuantizeFast, WritesThePlainStreamAndCountsExactly) {
  std::mt19937 random(5);
  for (const QuantizerCase& c : kQuantizerCases) {
    SCOPED_TRACE(::testing::Message() << "Q " << c.Q << " Z " << c.Z << " zeros " << c.zeroPercent);
    Group group(c.sizes, c.Q, c.Z);
    Fill(group, random, c.zeroPercent, c.spread);
    const std::size_t room = 3 * group.area.size() + 64;
    SymbolCounts plainCounts;
    const Quantized plain = Plain(group, room, plainCounts);
    const Quantized fast = Fast(group, room);
    ASSERT_GE(plain.length, 0);
    EXPECT_EQ(fast.stream, plain.stream);
    for (std::size_t s = 0; s < kSymbolCount; ++s)
      EXPECT_EQ(static_cast<std::uint16_t>(fast.totals[s]), plainCounts[s]) << "symbol " << s;
    // One byte short of the stream, both refuse it.
    if (plain.length > 0) {
      SymbolCounts ignored;
      const auto tight = static_cast<std::size_t>(plain.length - 1);
      EXPECT_EQ(Fast(group, tight).length, -1);
      EXPECT_EQ(Plain(group, tight, ignored).length, -1);
    }
  }
}

TEST(QuantizeFast, WritesRunsAtEveryEscapeEdgeAsThePlainCoder) {
  const std::size_t runs[] = {1, 99, 100, 101, 254, 255, 256, 65535, 65536, 65537, 131071};
  std::size_t total = 0;
  for (const std::size_t run : runs) total += run + 1;
  total += 1000 - total % 1000;  // a trailing run up to the block's end
  Group group({total}, 10, 12);
  std::size_t at = 0;
  for (const std::size_t run : runs) {
    at += run;
    group.area[at++] = 50;
  }
  SymbolCounts plainCounts;
  const Quantized plain = Plain(group, total, plainCounts);
  ASSERT_GT(plain.length, 0);
  EXPECT_EQ(Fast(group, total).stream, plain.stream);
}

TEST(QuantizeFast, RefusesBlocksWithoutAUsableQuantizer) {
  for (const auto& [Q, Z] : {std::pair<std::int16_t, std::int16_t>{0, 5}, {4, -1}}) {
    Group group({100}, Q, Z);
    EXPECT_EQ(Fast(group, 400).length, -1);
  }
}

// A stream whose counts pass 65535, so that the stored counts are halved.
Bytes CrowdedStream() {
  Bytes stream(70000, 181);
  for (std::size_t i = 0; i < stream.size(); i += 7) stream[i] = 3;
  stream.insert(stream.end(), {101, 200, 103, 0x34, 0x12, 106, 0xFF, 0xFF, 105, 150, 254, 1});
  return stream;
}

// Zero runs of 1 to 22 as often as the Fibonacci numbers, whose code is
// as deep as such counts make it (22 bits), the rarest ones side by side:
// the encoder joins neighbouring codes and must not join too many bits.
Bytes DeepCodeStream() {
  Bytes stream;
  std::uint32_t previous = 1, count = 1;
  for (std::uint8_t run = 22; run >= 1; --run) {
    stream.insert(stream.end(), count, run);
    const std::uint32_t next = previous + count;
    previous = count;
    count = next;
  }
  std::reverse(stream.begin(), stream.end());
  stream.insert(stream.end(), {22, 21, 22, 21, 20, 22});
  return stream;
}

SymbolTotals TotalsOf(const Bytes& stream) {
  SymbolTotals totals{};
  EXPECT_TRUE(CountStream(stream, totals));
  return totals;
}

TEST(HuffmanFast, EncodesThePlainBytesWithThePlainCounts) {
  std::mt19937 random(9);
  Group group({3000, 2000}, 4, 5);
  Fill(group, random, 60, 2000);
  SymbolCounts ignored;
  const Bytes quantized = Plain(group, 3 * group.area.size(), ignored).stream;
  for (const Bytes& stream : {quantized, CrowdedStream(), DeepCodeStream(), Bytes{5, 5, 5}}) {
    TestPlatform platform;
    SymbolCounts plainCounts{};
    Bytes plain(stream.size() + 64);
    const EncodeResult encoded = HuffmanEncodeBlk(platform, stream, plain, plainCounts);
    ASSERT_EQ(encoded.status, CoderStatus::Ok);
    plain.resize(encoded.written);

    NodeTable nodes;
    CodeTable codes;
    const SymbolCounts stored = choose_stored_counts(TotalsOf(stream), nodes, codes);
    EXPECT_EQ(stored, plainCounts);
    const std::uint64_t bits = CodedBits(TotalsOf(stream), codes);
    ASSERT_EQ((bits + 7) / 8, plain.size());
    Bytes fast(plain.size() + 8, 0xEE);
    EncodeStreamFast(stream, codes, fast.data());
    fast.resize(plain.size());
    EXPECT_EQ(fast, plain);
  }
}

// The plain decoder followed by the plain dequantizer, as one verdict.
struct Decoded {
  bool ok = false;
  std::size_t consumed = 0;
  Coefficients area;
};

Decoded PlainDecode(const Bytes& coded, const SymbolCounts& counts, Group& group, std::size_t room) {
  TestPlatform platform;
  Bytes symbols(room);
  std::fill(group.area.begin(), group.area.end(), 0);
  const DecodeResult result = HuffmanDecodeBlk(platform, coded, symbols, counts);
  Decoded d;
  d.ok = result.status == CoderStatus::Ok &&
         DequantizeBlk(std::span<const std::uint8_t>(symbols.data(), result.produced), group.Blocks,
                       0, group.last()) >= 0;
  d.consumed = result.consumed;
  d.area = group.area;
  return d;
}

// The fast decoder writes every coefficient, zeros included, over whatever
// the blocks held, and nothing after them.
Decoded FastDecode(const Bytes& coded, const SymbolCounts& counts, Group& group, std::size_t room) {
  TestPlatform platform;
  std::fill(group.area.begin(), group.area.end(), std::int16_t{0x5A5A});
  const auto slack = group.area.end() - 64;
  Decoded d;
  d.ok = DecodeGroupFast(platform, coded, counts, group.Blocks, 0, group.last(), room, d.consumed) ==
         CoderStatus::Ok;
  EXPECT_TRUE(std::all_of(slack, group.area.end(), [](std::int16_t c) { return c == 0x5A5A; }));
  std::fill(slack, group.area.end(), std::int16_t{0});  // as the plain decoder leaves it
  d.area = group.area;
  return d;
}

void ExpectSameDecoding(const Bytes& coded, const SymbolCounts& counts, Group& group,
                        std::size_t room) {
  const Decoded plain = PlainDecode(coded, counts, group, room);
  const Decoded fast = FastDecode(coded, counts, group, room);
  ASSERT_EQ(fast.ok, plain.ok);
  if (!plain.ok) return;
  EXPECT_EQ(fast.consumed, plain.consumed);
  EXPECT_EQ(fast.area, plain.area);
}

// Dense blocks, and sparse ones whose zero runs take every length up to the
// escapes, runs that end blocks among them.
class HuffmanFastDecoding : public ::testing::TestWithParam<int> {};

TEST_P(HuffmanFastDecoding, DecodesAsThePlainDecoderAndDequantizerOnIntactAndDamagedData) {
  std::mt19937 random(13);
  Group group({300, 200, 57, 3000}, 6, 7);
  // Every block its own quantizer, so that a value restored with its
  // neighbour's shows.
  for (std::size_t k = 1; k < 4; ++k) {
    group.Blocks[k].Q = static_cast<std::int16_t>(6 + 3 * k);
    group.Blocks[k].Z = static_cast<std::int16_t>(7 + k);
  }
  Fill(group, random, GetParam(), 3000);
  SymbolCounts counts;
  const Bytes stream = Plain(group, 3 * group.area.size(), counts).stream;
  TestPlatform platform;
  Bytes coded(stream.size() + 64);
  const EncodeResult encoded = HuffmanEncodeBlk(platform, stream, coded, counts);
  coded.resize(encoded.written);
  coded.insert(coded.end(), {0xA5, 0x5A});  // the next section follows

  ExpectSameDecoding(coded, counts, group, stream.size() + 8);
  ExpectSameDecoding(coded, counts, group, stream.size() - 1);  // symbol room one byte short
  for (std::size_t cut = 0; cut < coded.size(); ++cut) {
    SCOPED_TRACE(::testing::Message() << "cut to " << cut);
    ExpectSameDecoding(Bytes(coded.begin(), coded.begin() + std::ptrdiff_t(cut)), counts, group, 4 * stream.size());
  }
  for (std::size_t bit = 0; bit < 8 * coded.size(); bit += 3) {
    SCOPED_TRACE(::testing::Message() << "bit " << bit << " flipped");
    Bytes flipped = coded;
    flipped[bit / 8] = static_cast<std::uint8_t>(flipped[bit / 8] ^ (0x80 >> (bit % 8)));
    ExpectSameDecoding(flipped, counts, group, 4 * stream.size());
  }
  // Counts that build other trees: deep ones, a lone end symbol.
  SymbolCounts skewed = counts;
  for (std::size_t s = 1; s < kSymbolCount; ++s) skewed[s] = static_cast<std::uint16_t>(1u << (s % 16));
  ExpectSameDecoding(coded, skewed, group, 4 * stream.size());
  ExpectSameDecoding(coded, SymbolCounts{}, group, 4 * stream.size());
}

INSTANTIATE_TEST_SUITE_P(HuffmanFast, HuffmanFastDecoding, ::testing::Values(70, 99),
                         [](const auto& info) { return std::to_string(info.param) + "_percent_zeros"; });

TEST(HuffmanFast, DecoderRefusesWhenItsTablesCannotBeHad) {
  Group group({10}, 1, 0);
  TestPlatform platform;
  platform.failAllocationAt = 1;
  std::size_t consumed = 0;
  EXPECT_EQ(DecodeGroupFast(platform, Bytes{0xFF}, SymbolCounts{}, group.Blocks, 0, 0, 100, consumed),
            CoderStatus::NoMemory);
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

}  // namespace
}  // namespace corvane
