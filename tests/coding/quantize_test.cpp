/*
 * Checks how quantizer steps are chosen for the blocks and how coefficients turn into a symbol
 * stream and back. BlockSet owns the coefficient buffers that a block table points into. The
 * design tests run compute_quantizer, which writes each block's Q and Z into the table and into
 * QUANTUM_DATA. The coding tests set Q and Z themselves, run QuantizeBlk to get bytes and symbol
 * counts, and feed the bytes to DequantizeBlk on a second BlockSet with the same shapes and
 * quantizers.
 */
#include "coding/quantize.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "codec/factor.h"
#include "coding/quantizer_design.h"

namespace corvane {
namespace {

using Coefficients = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

Coefficients repeated(std::vector<std::int16_t> pattern, std::size_t times) {
  Coefficients out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

Coefficients zeros(std::size_t n) { return Coefficients(n, 0); }

// A block table over storage owned here; every block starts as 8 x 8 zeros.
class BlockSet {
 public:
  // Each block gets a valid buffer up front, so tests can set just the blocks they care about and
  // still pass the whole table.
  BlockSet() {
    for (int i = 0; i < kBlockCount; ++i) set(i, zeros(64));
  }

  // Lays `coefficients` out as one block, as few rows as widths up to 65535 allow.
  tBLOCK& set(int number, Coefficients coefficients, std::int16_t Q = 0, std::int16_t Z = 0) {
    // Width and height are 16-bit, so the loop looks for the smallest height that divides the size
    // and keeps the width within 65535: 65538 coefficients become 2 rows of 32769. A larger prime
    // such as 65537 has no such shape and trips the check below.
    std::size_t height = 1;
    while (coefficients.size() / height > 65535 || coefficients.size() % height != 0) ++height;
    EXPECT_LE(height, 65535u) << "no block shape for " << coefficients.size() << " coefficients";
    auto& storage = storage_[static_cast<std::size_t>(number)];
    // From here on the size must be read from `storage`, as the parameter has been moved from.
    storage = std::move(coefficients);
    tBLOCK& block = table[static_cast<std::size_t>(number)];
    // The table points into storage_, so the pointer is good until the same block is set again,
    // and a copied BlockSet would still point at the buffers of the first one.
    block.blockbuf = storage.data();
    block.width = static_cast<std::uint16_t>(storage.size() / height);
    // An empty block leaves the loop with height 1 and is stored as 0 x 0.
    block.height = static_cast<std::uint16_t>(storage.empty() ? 0 : height);
    block.Q = Q;
    block.Z = Z;
    return block;
  }

  // Also shows what DequantizeBlk wrote, since that goes through blockbuf into this storage.
  const Coefficients& coefficients(int number) const {
    return storage_[static_cast<std::size_t>(number)];
  }

  BlockTable table{};

 private:
  std::array<Coefficients, kBlockCount> storage_;
};

// ---- Quantizer design -------------------------------------------------------

struct DesignCase {
  // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int block;
  Coefficients coefficients;
  double quality;
  std::int16_t Q;
  std::int16_t Z;
};

// GoogleTest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const DesignCase& c, std::ostream* os) { *os << c.name; }

class QuantizerDesign : public ::testing::TestWithParam<DesignCase> {};

// The expected numbers fit Q = weight * ln(variance) / quality and Z = 1.2 * Q, each rounded. For
// variance 100 at quality 0.4, ln(100) / 0.4 = 11.5 gives Q 12, and 14.4 gives Z 14. Z comes from
// the rounded Q: with variance 400 and weight 1.42, 21.27 becomes 21, and 1.2 * 21 = 25.2 gives
// 25. Blocks whose variance is 0, or whose Q would come out below 1, get the flat-block pair.
TEST_P(QuantizerDesign, GivesTheBlockItsStepAndZeroZone) {
  const DesignCase& c = GetParam();
  BlockSet blocks;
  blocks.set(c.block, c.coefficients);
  QUANTUM_DATA quanta;
  compute_quantizer(blocks.table, quanta, c.quality);
  const auto i = static_cast<std::size_t>(c.block);
  EXPECT_EQ(quanta.quantaQ[i], c.Q);
  EXPECT_EQ(quanta.quantaZ[i], c.Z);
  EXPECT_EQ(blocks.table[i].Q, c.Q);
  EXPECT_EQ(blocks.table[i].Z, c.Z);
}

// +v, -v, ... has mean 0 and variance v * v.
Coefficients alternating(std::int16_t v) {
  return repeated({v, static_cast<std::int16_t>(-v)}, 32);
}

// The mean truncates to 0, so the variance is 1 / 4096 and its logarithm is negative.
Coefficients lone_one_among_zeros() {
  Coefficients c = zeros(4096);
  c[17] = 1;
  return c;
}

// At quality 0.4 the flat-block pair is 10 / 0.4 = 25 and 12 / 0.4 = 30.
const DesignCase kDesignCases[] = {
    {"variance_100", 4, alternating(10), 0.4, 12, 14},
    {"variance_900", 30, alternating(30), 0.4, 17, 20},
    {"variance_400_weight_1_42", 54, alternating(20), 0.4, 21, 25},
    {"variance_50_weight_1_32", 52, repeated({10, -10, 0, 0}, 16), 0.4, 13, 16},
    {"variance_900_weight_1_08", 58, alternating(30), 0.4, 18, 22},
    {"variance_2", 10, repeated({2, -2, 0, 0}, 16), 0.4, 2, 2},
    {"half_quality_doubles_the_term", 4, alternating(10), 0.2, 23, 28},
    {"all_equal_is_flat", 20, Coefficients(64, 5), 0.4, 25, 30},
    {"all_zero_is_flat", 20, zeros(64), 0.4, 25, 30},
    {"no_coefficients_is_flat", 20, {}, 0.4, 25, 30},
    // mean -4 (-5 + 0.5 truncated), variance 1: the formula gives Q 0
    {"all_minus_5_falls_back", 20, Coefficients(64, -5), 0.4, 25, 30},
    // variance 1 / 4096: the formula gives a negative Q
    {"lone_one_falls_back", 40, lone_one_among_zeros(), 0.4, 25, 30},
    // mean -2: variance 4.1; mean -1 or -3 would give Q 5 or 3
    {"average_minus_2_7_uses_mean_minus_2", 7, {-5, -5, -5, -4, -3, -2, -2, -1, 0, 0}, 0.4, 4, 5},
    // mean -1: variance 4.1; mean -2 or -3 would give Q 2 or 3
    {"average_minus_2_3_uses_mean_minus_1", 7, {-5, -4, -3, -3, -3, -2, -2, -1, 0, 0}, 0.4, 4, 5},
    // 32 * (32767^2 + 32768^2) wraps to 4292870176; unwrapped it would give Q 52
    {"sum_of_squares_wraps_at_2_pow_32", 12, repeated({32767, -32768}, 32), 0.4, 45, 54},
    // 12 / quality is 27.599999999999998
    {"rate_13_flat_block", 20, zeros(64), QualityForRate(13), 22, 27},
};

INSTANTIATE_TEST_SUITE_P(Blocks, QuantizerDesign, ::testing::ValuesIn(kDesignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks 0 to 3 have one pair set by the quality alone, and blocks 60 to 63 have 30000 for both.
// At rate 13 Z is 26 here, which matches 1.2 * 22 = 26.4, while a flat block gets 27 from 12 /
// quality.
TEST(QuantizerDesign, FixedBlocksIgnoreTheirContent) {
  struct Case {
    double quality;
    std::int16_t Q;
    std::int16_t Z;
  };
  // Rate 13: 10 / quality is 22.999999999999996 in double, so Q is 22, not 23.
  for (const Case& c :
       {Case{0.4, 25, 30}, Case{QualityForRate(13), 22, 26}, Case{QualityForRate(15), 25, 30}}) {
    SCOPED_TRACE(c.quality);
    BlockSet blocks;
    // Very different contents in the fixed blocks, which would lead to different pairs if they
    // were looked at.
    blocks.set(0, alternating(300));
    blocks.set(1, Coefficients(64, -7));
    blocks.set(61, alternating(50));
    QUANTUM_DATA quanta;
    // Set beforehand to show that compute_quantizer leaves these two fields alone.
    quanta.Dqt = 0x1234;
    quanta.Lq = 77;
    compute_quantizer(blocks.table, quanta, c.quality);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(quanta.quantaQ[i], c.Q) << i;
      EXPECT_EQ(quanta.quantaZ[i], c.Z) << i;
    }
    for (std::size_t i = 60; i < 64; ++i) {
      EXPECT_EQ(quanta.quantaQ[i], 30000) << i;
      EXPECT_EQ(quanta.quantaZ[i], 30000) << i;
    }
    for (std::size_t i = 0; i < 64; ++i) {
      EXPECT_EQ(blocks.table[i].Q, quanta.quantaQ[i]) << i;
      EXPECT_EQ(blocks.table[i].Z, quanta.quantaZ[i]) << i;
    }
    EXPECT_EQ(quanta.Dqt, 0x1234);
    EXPECT_EQ(quanta.Lq, 77);
  }
}

// Links the design to the coder: QuantizeBlk refuses a Q below 1 or a negative Z, so a block with
// such a pair could not be coded at all.
TEST(QuantizerDesign, EveryCodedBlockCanBeQuantizedAtEveryRate) {
  std::mt19937 random(7);
  for (std::int16_t rate = kMinRate; rate <= kMaxRate; ++rate) {
    BlockSet blocks;
    for (int i = 0; i < kBlockCount; ++i) {
      // From nearly empty to busy blocks.
      Coefficients c = zeros(256);
      const int spread = i % 8 == 0 ? 1 : i * 40;
      // The step is 1, 51, 101, 151 or 201, so a block has between all 256 and just 2 of its
      // coefficients drawn.
      for (std::size_t k = 0; k < c.size(); k += 1 + static_cast<std::size_t>(i % 5) * 50) {
        c[k] =
            static_cast<std::int16_t>(std::uniform_int_distribution<int>(-spread, spread)(random));
      }
      blocks.set(i, std::move(c));
    }
    QUANTUM_DATA quanta;
    compute_quantizer(blocks.table, quanta, QualityForRate(rate));
    for (std::size_t i = 0; i < 60; ++i) {
      ASSERT_GE(quanta.quantaQ[i], 1) << "rate " << rate << " block " << i;
      ASSERT_GE(quanta.quantaZ[i], 0) << "rate " << rate << " block " << i;
    }
  }
}

// ---- Symbol coding ----------------------------------------------------------

// Coefficients of the worked example: 0, 5, -12 lie in the zero zone of
// Q 10, Z 12; 12 and -13 lie just outside it.
Coefficients worked_coefficients() {
  // After the run 0, 5, -12 come the indices 1, 2, 0 and -1 as single bytes. 800 has index 1 + 788
  // / 10 = 79, written 65 4F.
  Coefficients c = {0, 5, -12, 12, 22, -13, -22, 800};
  // 150 values just inside the zero zone: 11 is below Z and -12 is equal to -Z. They form one run,
  // written 69 96.
  for (int i = 0; i < 150; ++i) c.push_back(i % 2 == 0 ? 11 : -12);
  // Index 1 + 2988 / 10 = 299, or 12B in hex, written low byte first as 67 2B 01. The 300 zeros
  // after it become 6A 2C 01.
  c.push_back(3000);
  c.resize(c.size() + 300, 0);
  return c;
}

// The same bytes as the group that huffman_test.cpp codes, so the two examples together follow the
// coefficients down to the coded bits.
const Bytes kWorkedStream = {0x03, 0xB5, 0xB6, 0xB4, 0xB3, 0x65, 0x4F, 0x69,
                             0x96, 0x67, 0x2B, 0x01, 0x6A, 0x2C, 0x01};

TEST(SymbolCoding, WorkedExampleQuantizesAndRestores) {
  BlockSet blocks;
  blocks.set(5, worked_coefficients(), 10, 12);
  SymbolCounts count{};
  Bytes stream(64, 0xEE);
  ASSERT_EQ(QuantizeBlk(blocks.table, stream, 5, 5, count), 15);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 15), kWorkedStream);
  EXPECT_EQ(stream[15], 0xEE);
  for (const std::size_t s : {3u, 101u, 103u, 105u, 106u, 179u, 180u, 181u, 182u})
    EXPECT_EQ(count[s], 1) << s;
  // The start value is an int, so the sum is not cut to 16 bits.
  EXPECT_EQ(std::accumulate(count.begin(), count.end(), 0), 9) << "extra bytes are not counted";

  BlockSet restored;
  // The target starts at zero because runs are skipped and not written; old values would otherwise
  // show through.
  restored.set(5, zeros(worked_coefficients().size()), 10, 12);
  EXPECT_EQ(DequantizeBlk(kWorkedStream, restored.table, 5, 5), 15);
  // Values come back as the bin end nearest zero: 800 as 12 + 78 * 10 = 792 and -13 as -12.
  Coefficients expected = {0, 0, 0, 12, 22, -12, -22, 792};
  expected.resize(expected.size() + 150, 0);
  expected.push_back(2992);
  expected.resize(expected.size() + 300, 0);
  EXPECT_EQ(restored.coefficients(5), expected);
}

struct RunCase {
  std::uint32_t run;
  Bytes bytes;
};

// A run of zero-zone coefficients, then the coefficient 12 (byte B5) at the
// position the run must end on.
TEST(SymbolCoding, RunLengthsAndTheirBytes) {
  const RunCase cases[] = {
      {1, {0x01}},
      {100, {0x64}},
      {101, {0x69, 0x65}},
      {255, {0x69, 0xFF}},
      {256, {0x6A, 0x00, 0x01}},
      {1000, {0x6A, 0xE8, 0x03}},
      {65535, {0x6A, 0xFF, 0xFF}},
      // longer runs: escapes of 65535, then the rest with its own symbol
      {65537, {0x6A, 0xFF, 0xFF, 0x02}},
      {65636, {0x6A, 0xFF, 0xFF, 0x69, 0x65}},
      {65835, {0x6A, 0xFF, 0xFF, 0x6A, 0x2C, 0x01}},
      {131069, {0x6A, 0xFF, 0xFF, 0x6A, 0xFE, 0xFF}},
  };
  // Runs up to 100 are their own symbol, up to 255 take 69 and one byte, and up to 65535 take 6A
  // and two bytes, low byte first. 65835 is split into 65535 and 300.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.run);
    Coefficients coefficients = zeros(c.run);
    coefficients.push_back(12);
    BlockSet blocks;
    blocks.set(9, coefficients, 10, 12);
    SymbolCounts count{};
    Bytes stream(16);
    const std::int64_t written = QuantizeBlk(blocks.table, stream, 9, 9, count);
    Bytes expected = c.bytes;
    expected.push_back(0xB5);
    ASSERT_EQ(written, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + written), expected);

    BlockSet restored;
    restored.set(9, zeros(coefficients.size()), 10, 12);
    EXPECT_EQ(DequantizeBlk(expected, restored.table, 9, 9), written);
    // The round trip is exact here because 12 is the lower end of its bin and the run consists of
    // real zeros.
    EXPECT_EQ(restored.coefficients(9), coefficients);
  }
}

struct IndexCase {
  std::int16_t Q;
  std::int16_t Z;
  std::int16_t coefficient;
  Bytes bytes;
  std::int16_t restored;
};

TEST(SymbolCoding, BinIndicesAndTheirBytes) {
  // Indices from -73 to 74 are the single byte B4 + k. Beyond that, 65 and 66 carry one byte of
  // magnitude for positive and negative indices, and 67 and 68 carry two. With Z 0 the zero zone
  // is empty, so even 0 is coded as an index, namely k 0.
  const IndexCase cases[] = {
      // Q 3, Z 5: bin k > 0 starts at 5 + 3 (k - 1), bin k <= 0 ends at 3 k - 5
      {3, 5, 5, {0xB5}, 5},                    // k 1: +Z is outside the zero zone
      {3, 5, 4, {0x01}, 0},                    // zero zone
      {3, 5, -5, {0x01}, 0},                   // -Z is inside the zero zone
      {3, 5, -6, {0xB4}, -5},                  // k 0
      {3, 5, -8, {0xB3}, -8},                  // k -1
      {3, 5, 224, {0xFE}, 224},                // k 74
      {3, 5, 227, {0x65, 0x4B}, 227},          // k 75
      {3, 5, -224, {0x6B}, -224},              // k -73
      {3, 5, -227, {0x66, 0x4A}, -227},        // k -74
      {3, 5, 767, {0x65, 0xFF}, 767},          // k 255
      {3, 5, 770, {0x67, 0x00, 0x01}, 770},    // k 256
      {3, 5, -770, {0x66, 0xFF}, -770},        // k -255
      {3, 5, -773, {0x68, 0x00, 0x01}, -773},  // k -256
      {3, 5, 769, {0x65, 0xFF}, 767},          // inside bin 255: its lower end
      // Q 1, Z 0: the extremes, k 32768 and -32768
      {1, 0, 32767, {0x67, 0x00, 0x80}, 32767},
      {1, 0, -32768, {0x68, 0x00, 0x80}, -32768},
      {1, 0, 0, {0xB4}, 0},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "Q " << c.Q << " Z " << c.Z << " c " << c.coefficient);
    BlockSet blocks;
    blocks.set(0, {c.coefficient}, c.Q, c.Z);
    SymbolCounts count{};
    Bytes stream(4);
    const std::int64_t written = QuantizeBlk(blocks.table, stream, 0, 0, count);
    ASSERT_EQ(written, static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + written), c.bytes);
    // Only the leading byte is a symbol; the magnitude bytes after an escape are not counted.
    EXPECT_EQ(count[c.bytes[0]], 1);

    BlockSet restored;
    restored.set(0, {0}, c.Q, c.Z);
    EXPECT_EQ(DequantizeBlk(c.bytes, restored.table, 0, 0), written);
    EXPECT_EQ(restored.coefficients(0)[0], c.restored);
  }
}

// Two neighbouring blocks of 40 zero-zone values give two runs of 40, not one of 80, so each block
// can be restored without knowing how the one before it ended.
TEST(SymbolCoding, RunsEndAtEveryBlockBoundary) {
  BlockSet blocks;
  blocks.set(20, zeros(40), 10, 12);
  blocks.set(21, Coefficients(40, -12), 10, 12);
  blocks.set(22, {12}, 10, 12);
  SymbolCounts count{};
  Bytes stream(8);
  ASSERT_EQ(QuantizeBlk(blocks.table, stream, 20, 22, count), 3);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 3), (Bytes{0x28, 0x28, 0xB5}));
  EXPECT_EQ(count[40], 2);

  BlockSet restored;
  restored.set(20, zeros(40), 10, 12);
  restored.set(21, zeros(40), 10, 12);
  restored.set(22, {0}, 10, 12);
  // Returns the bytes used, not the size of the buffer: the five spare bytes stay unread.
  EXPECT_EQ(DequantizeBlk(stream, restored.table, 20, 22), 3);
  EXPECT_EQ(restored.coefficients(22)[0], 12);
}

TEST(SymbolCoding, RunsSkipCoefficientsAndARunPastTheEndEndsTheBlock) {
  BlockSet restored;
  // The sevens reveal which coefficients are written. The surplus of the run of 10 is dropped and
  // not carried into block 31.
  restored.set(30, Coefficients(5, 7), 10, 12);
  restored.set(31, Coefficients(3, 7), 10, 12);
  // Block 30: index 1, then a run of 10 that passes its end. Block 31: run 1,
  // index 2, run 1.
  const Bytes stream = {0xB5, 0x0A, 0x01, 0xB6, 0x01};
  EXPECT_EQ(DequantizeBlk(stream, restored.table, 30, 31), 5);
  EXPECT_EQ(restored.coefficients(30), (Coefficients{12, 7, 7, 7, 7}));
  EXPECT_EQ(restored.coefficients(31), (Coefficients{7, 22, 7}));
}

TEST(SymbolCoding, CountersWrapAtSixteenBits) {
  // 65536 gives a count of 0 and 65538 a count of 2. The size 65537 is left out because it is
  // prime and BlockSet has no shape for it.
  for (const std::size_t n : {65535u, 65536u, 65538u}) {
    SCOPED_TRACE(n);
    BlockSet blocks;
    blocks.set(3, Coefficients(n, 12), 10, 12);
    SymbolCounts count{};
    Bytes stream(n);
    ASSERT_EQ(QuantizeBlk(blocks.table, stream, 3, 3, count), static_cast<std::int64_t>(n));
    EXPECT_EQ(count[181], static_cast<std::uint16_t>(n));
  }
}

// Each size is too small, down to one that lacks only the last extra byte, and nothing may be
// written past the size given.
TEST(SymbolCoding, QuantizingRefusesABufferTooSmall) {
  BlockSet blocks;
  blocks.set(5, worked_coefficients(), 10, 12);
  for (std::size_t size = 0; size < kWorkedStream.size(); ++size) {
    SCOPED_TRACE(size);
    Bytes stream(kWorkedStream.size(), 0xEE);
    SymbolCounts count{};
    EXPECT_EQ(QuantizeBlk(blocks.table, std::span(stream).first(size), 5, 5, count), -1);
    for (std::size_t i = size; i < stream.size(); ++i) ASSERT_EQ(stream[i], 0xEE) << i;
  }
}

// Q is the bin width, so it must be at least 1, and a negative Z describes no zero zone.
TEST(SymbolCoding, QuantizingRefusesUnusableQuantizers) {
  struct Case {
    std::int16_t Q;
    std::int16_t Z;
  };
  for (const Case& c : {Case{0, 12}, Case{-3, 12}, Case{10, -1}}) {
    SCOPED_TRACE(testing::Message() << "Q " << c.Q << " Z " << c.Z);
    BlockSet blocks;
    blocks.set(0, {12, 0, -40}, c.Q, c.Z);
    SymbolCounts count{};
    Bytes stream(16);
    EXPECT_EQ(QuantizeBlk(blocks.table, stream, 0, 0, count), -1);
  }
}

TEST(SymbolCoding, BlockRangesOutsideTheTableAreRefused) {
  BlockSet blocks;
  // All blocks are usable, so only the range itself can cause the refusal. Both ranges also
  // contain valid blocks, and one number outside 0 to 63 is enough to refuse the whole call.
  for (int i = 0; i < kBlockCount; ++i) blocks.set(i, {12}, 10, 12);
  const Bytes stream(128, 0xB5);
  for (const auto& [start, end] : {std::pair{-1, 0}, std::pair{60, 64}}) {
    SCOPED_TRACE(testing::Message() << start << ".." << end);
    SymbolCounts count{};
    Bytes out(128);
    EXPECT_EQ(QuantizeBlk(blocks.table, out, start, end, count), -1);
    EXPECT_EQ(DequantizeBlk(stream, blocks.table, start, end), -1);
  }
}

TEST(SymbolCoding, DequantizingAShortStreamFails) {
  // Every prefix of the worked stream leaves the block unfinished, some in
  // the middle of the extra bytes of an escape.
  for (std::size_t size = 0; size < kWorkedStream.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes prefix(kWorkedStream.begin(), kWorkedStream.begin() + static_cast<long>(size));
    BlockSet restored;
    restored.set(5, zeros(worked_coefficients().size()), 10, 12);
    // The final run covers the last 300 coefficients, so a stream that lacks even its last byte
    // cannot complete the block.
    EXPECT_EQ(DequantizeBlk(prefix, restored.table, 5, 5), -1);
  }
}

// A damaged file can carry any Q and Z; values wrap to 16 bits instead of
// overflowing.
TEST(SymbolCoding, DequantizingWrapsHostileQuantizersToSixteenBits) {
  // Unlike quantizing, restoring accepts any Q and Z. An index k above 0 gives Z + Q * (k - 1) and
  // the others give Q * k - Z. The first case reaches 2^31, one more than a 32-bit int can hold,
  // before it is cut to 16 bits.
  struct Case {
    std::int16_t Q;
    std::int16_t Z;
    Bytes bytes;
    std::int16_t restored;
  };
  // -65535 * -32768 + 32768 = 2^31; 65534 * 32767 + 32767 wraps to -32767;
  // -65535 * -32768 - 5 = 2147450875 wraps to 32763.
  for (const Case& c :
       {Case{-32768, -32768, {0x68, 0xFF, 0xFF}, 0}, Case{32767, 32767, {0x67, 0xFF, 0xFF}, -32767},
        Case{-32768, 5, {0x68, 0xFF, 0xFF}, 32763}}) {
    SCOPED_TRACE(testing::Message() << c.Q << " " << c.Z);
    BlockSet restored;
    restored.set(0, {0}, c.Q, c.Z);
    EXPECT_EQ(DequantizeBlk(c.bytes, restored.table, 0, 0), 3);
    EXPECT_EQ(restored.coefficients(0)[0], c.restored);
  }
}

// Each restored value lies at the end of its bin nearest zero.
void expect_restored_in_bin(std::int16_t c, std::int16_t r, std::int16_t Q, std::int16_t Z) {
  // The zone includes -Z but not Z. A failed ASSERT in this helper ends only the helper, so the
  // calling loop goes on to the next coefficient.
  if (c >= -Z && c < Z) {
    ASSERT_EQ(r, 0) << "c " << c;
  } else if (c > 0) {
    // With Q 10 and Z 12, c 800 and r 792 pass as 12 <= 792 <= 800 < 802. The last comparison
    // ensures that c lies in the bin that starts at r.
    ASSERT_TRUE(Z <= r && r <= c && c < r + Q) << "c " << c << " r " << r;
  } else {
    // The mirrored case: c -13 gives r -12, and -22 < -13 <= -12. With Z 0 the value 0 comes here
    // as well and must be restored as 0.
    ASSERT_TRUE(r <= -Z && c <= r && r - Q < c) << "c " << c << " r " << r;
  }
}

Coefficients random_block(std::mt19937& random, std::size_t n) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> small(-40, 40);
  std::uniform_int_distribution<int> any(-32768, 32767);
  Coefficients c(n, 0);
  for (auto& v : c) {
    // Kinds 0 to 4 leave the value 0, which yields runs. Kinds 5 to 7 are small, kind 8 reaches
    // 2000 either way, and kind 9 spans the full 16-bit range.
    const int k = kind(random);
    if (k >= 8)
      v = static_cast<std::int16_t>(k == 9 ? any(random) : small(random) * 50);
    else if (k >= 5)
      v = static_cast<std::int16_t>(small(random));
  }
  return c;
}

TEST(SymbolCoding, RandomGroupsRoundTrip) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> size(0, 2000);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    BlockSet blocks;
    BlockSet restored;
    for (int i = 19; i <= 51; ++i) {
      // A size of 0 is possible, so empty blocks occur between others.
      const auto n = static_cast<std::size_t>(size(random));
      const auto Q = static_cast<std::int16_t>(1 + random() % 40);
      const auto Z = static_cast<std::int16_t>(random() % 50);
      blocks.set(i, random_block(random, n), Q, Z);
      restored.set(i, zeros(n), Q, Z);
    }
    SymbolCounts count{};
    // Enough for the worst case: 33 blocks of 2000 coefficients, each taking at most 3 bytes. A
    // run never needs more bytes than that per coefficient either.
    Bytes stream(3 * 33 * 2000);
    const std::int64_t written = QuantizeBlk(blocks.table, stream, 19, 51, count);
    ASSERT_GE(written, 0);
    // Only the bytes written are passed on, and all of them must be used, or the two directions
    // disagree about where the blocks end.
    ASSERT_EQ(DequantizeBlk(std::span(stream).first(static_cast<std::size_t>(written)),
                            restored.table, 19, 51),
              written);
    for (int i = 19; i <= 51; ++i) {
      const tBLOCK& block = blocks.table[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < blocks.coefficients(i).size(); ++k) {
        expect_restored_in_bin(blocks.coefficients(i)[k], restored.coefficients(i)[k], block.Q,
                               block.Z);
      }
    }
  }
}

}  // namespace
}  // namespace corvane
