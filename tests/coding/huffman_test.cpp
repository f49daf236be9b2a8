/*
 * Checks the Huffman coder from tree construction up to whole coded groups. Symbol counts become
 * leaf weights, build_tree merges them, convert_tree_to_code turns the paths into codes, and
 * HuffmanEncodeBlk and HuffmanDecodeBlk are tested on whole groups. The encoder may change the
 * count table it is given, and the decoder needs the table as the encoder left it, so the
 * round-trip tests carry it in Encoded from encode to decode. Fixed byte vectors pin the format, a
 * plain reference builder pins the tie rules, and random and damaged groups probe the round trip
 * and the bounds.
 */
#include "coding/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coding/symbols.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

using testing::Bytes;
using testing::TestPlatform;

// Nine symbols and six extra bytes: 65 is followed by 4F, 69 by 96, 67 by 2B 01 and 6A by 2C 01.
// Only the symbols get Huffman codes; the extra bytes are written as eight plain bits each.
const Bytes kWorkedStream = {0x03, 0xB5, 0xB6, 0xB4, 0xB3, 0x65, 0x4F, 0x69,
                             0x96, 0x67, 0x2B, 0x01, 0x6A, 0x2C, 0x01};
// The first two bytes are 1101 100 101 011 010, the codes of 03, B5, B6, B4 and B3. A pair of
// extra bytes is coded in reverse order, so 2B 01 appears in the bits as 01 2B. The end symbol's
// 1100 straddles the last two bytes, and six 0 bits fill up the last one.
const Bytes kWorkedCode = {0xD9, 0x5A, 0xE4, 0xF1, 0x2D, 0xE0, 0x25, 0x64, 0x04, 0xB3, 0x00};

// Symbol counts of a well-formed stream, as the quantizer gathers them.
SymbolCounts counts_of(const Bytes& stream) {
  SymbolCounts count{};
  // The step passes over extra bytes because their values can equal symbols: the 01 after 67 2B
  // must not be counted as symbol 1.
  for (std::size_t pos = 0; pos < stream.size();
       pos += 1 + static_cast<std::size_t>(extra_bytes(stream[pos]))) {
    // The cast keeps the counter modulo 65536, so 65536 occurrences give 0 and 70000 give 4464.
    // The scaling test depends on such wrapped tables.
    count[stream[pos]] = static_cast<std::uint16_t>(count[stream[pos]] + 1);
  }
  return count;
}

// Symbols that are not listed keep a count of 0 and so get no leaf to merge, except the end
// symbol, which has weight 1 whatever the table says.
SymbolCounts counts(std::map<std::size_t, std::uint16_t> entries) {
  SymbolCounts count{};
  for (const auto& [symbol, n] : entries) count[symbol] = n;
  return count;
}

// Every symbol's code as a string of bits; symbols without a code are left out.
std::map<int, std::string> code_strings(const SymbolCounts& count) {
  NodeTable nodes{};
  CodeTable codes{};
  output_counts(count, nodes);
  const int root = build_tree(nodes);
  // This is EXPECT and not ASSERT because a fatal assertion needs a function returning void. A
  // failed conversion is therefore recorded and the codes built so far are still returned.
  EXPECT_TRUE(convert_tree_to_code(nodes, codes, 0, 0, root));
  std::map<int, std::string> out;
  for (int s = 0; s < kSymbolCount; ++s) {
    const CODE& code = codes[static_cast<std::size_t>(s)];
    if (code.code_bits == 0) continue;
    std::string bits;
    // The branch taken at the root is the highest of the code_bits bits, so reading downwards
    // spells the path from the root: code 6 in 3 bits gives "110".
    for (int b = code.code_bits - 1; b >= 0; --b) bits += ((code.code >> b) & 1) != 0 ? '1' : '0';
    out[s] = bits;
  }
  return out;
}

// The longest path over all symbols with a code, the end symbol included.
int deepest_code(const SymbolCounts& count) {
  int deepest = 0;
  for (const auto& [symbol, bits] : code_strings(count))
    deepest = std::max(deepest, static_cast<int>(bits.size()));
  return deepest;
}

// The outcome of one encoder call. `count` is the table after the call, possibly halved, and is
// the one to hand to decode; the table passed in may no longer match the bytes.
struct Encoded {
  EncodeResult result;
  Bytes bytes;
  SymbolCounts count;
};

// `count` is taken by value, so scaling done by the encoder stays out of the caller's table and
// comes back in the result.
Encoded encode(const Bytes& stream, SymbolCounts count) {
  TestPlatform platform;
  // Ample room: a code has at most 32 bits, so a stream byte needs at most 4 output bytes, and the
  // 8 spare bytes cover the end symbol and the fill. OutputFull is thus not expected through this
  // helper.
  Bytes output(8 * stream.size() + 8);
  const EncodeResult result = HuffmanEncodeBlk(platform, stream, output, count);
  output.resize(result.written);
  // Holds on the failure paths too, since the malformed streams are also encoded through this
  // helper.
  EXPECT_EQ(platform.liveBlocks(), 0u);
  return {result, output, count};
}

// On failure `bytes` still holds what was produced before the decoder stopped, which lets tests
// compare that prefix.
struct Decoded {
  DecodeResult result;
  Bytes bytes;
};

// `coded` is copied into a vector of exactly its size (a resized one may keep
// spare capacity), so any read past it shows under AddressSanitizer; so does
// any write past `room` output bytes.
Decoded decode(const Bytes& coded, const SymbolCounts& count, std::size_t room) {
  TestPlatform platform;
  const Bytes input = coded;
  Bytes output(room);
  const DecodeResult result = HuffmanDecodeBlk(platform, input, output, count);
  // Both limits are checked before the resize below, which would otherwise pad the output with
  // zeros and hide a `produced` larger than the room.
  EXPECT_LE(result.consumed, coded.size());
  EXPECT_LE(result.produced, room);
  output.resize(result.produced);
  EXPECT_EQ(platform.liveBlocks(), 0u);
  return {result, output};
}

// ---- The tree ---------------------------------------------------------------

TEST(HuffmanTree, WorkedExampleCodes) {
  const std::map<int, std::string> expected = {
      {105, "000"}, {106, "001"}, {179, "010"}, {180, "011"},  {181, "100"},
      {182, "101"}, {0, "1100"},  {3, "1101"},  {101, "1110"}, {103, "1111"}};
  EXPECT_EQ(code_strings(counts_of(kWorkedStream)), expected);
}

// Equal weights must always merge in the same order, because encoder and decoder have to arrive at
// the same codes from the counts alone.
TEST(HuffmanTree, TieBreaks) {
  struct Case {
    const char* rule;
    SymbolCounts count;
    std::map<int, std::string> codes;
  };
  // In the last case 4 and 255 form node 257 of weight 4. Node 256 weighs 2 and so becomes child 0
  // of the root 258, giving 2 and 3 the codes 00 and 01, 4 the code 10, and 0 and 1 the codes 110
  // and 111.
  const Case cases[] = {
      {"the lower-numbered of equal weights is child 0", counts({{5, 1}}), {{0, "0"}, {5, "1"}}},
      {"the lighter is child 0", counts({{5, 3}}), {{0, "0"}, {5, "1"}}},
      // leaf 2 (2) and node 255 = {0, 1} (2): the leaf is taken first
      {"leaves before internal nodes", counts({{1, 1}, {2, 2}}), {{2, "0"}, {0, "10"}, {1, "11"}}},
      // nodes 255 = {0, 1} and 256 = {2, 3} weigh 2, like leaf 4: 4 and 255 merge
      {"older internal nodes before newer",
       counts({{1, 1}, {2, 1}, {3, 1}, {4, 2}}),
       {{2, "00"}, {3, "01"}, {4, "10"}, {0, "110"}, {1, "111"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(code_strings(c.count), c.codes);
  }
}

// Weights are 16-bit and 65535 is also the limit a node must stay below to be merged. Heavy
// symbols can therefore drop out of the tree, which is what later forces the encoder to scale its
// counts.
TEST(HuffmanTree, SixteenBitWeights) {
  struct Case {
    const char* rule;
    SymbolCounts count;
    int root;
    std::uint16_t root_weight;
    std::map<int, std::string> codes;
  };
  // The end symbol adds 1 throughout. Third case: 1 + 40000 = 40001, then 40000 + 40001 = 80001,
  // which wraps to 14465. Fourth case: 1 + 1 = 2, then 2 + 65534 wraps to 0, so node 256 looks
  // like an absent node, symbol 3 finds no partner and gets no code.
  const Case cases[] = {
      {"a leaf of 65535 is never merged",
       counts({{5, 65535}, {6, 1}}),
       255,
       2,
       {{0, "0"}, {6, "1"}}},
      {"a sum of 65535 is never merged again",
       counts({{1, 65534}, {2, 65534}}),
       255,
       65535,
       {{0, "0"}, {1, "1"}}},
      {"sums wrap modulo 65536",
       counts({{1, 40000}, {2, 40000}}),
       256,
       14465,
       {{2, "0"}, {0, "10"}, {1, "11"}}},
      {"a sum of 0 leaves the tree",
       counts({{1, 1}, {2, 65534}, {3, 65534}}),
       256,
       0,
       {{0, "00"}, {1, "01"}, {2, "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    NodeTable nodes{};
    output_counts(c.count, nodes);
    const int root = build_tree(nodes);
    EXPECT_EQ(root, c.root);
    // The root keeps its weight, while a node that was merged into a parent has its weight set to
    // 0.
    EXPECT_EQ(nodes[static_cast<std::size_t>(root)].count, c.root_weight);
    EXPECT_EQ(code_strings(c.count), c.codes);
  }
}

// The end symbol weighs 1 no matter what entry 0 holds. If the entry were used, a stray value
// there would change all the codes.
TEST(HuffmanTree, EntryZeroOfTheTableIsIgnored) {
  SymbolCounts count = counts_of(kWorkedStream);
  const auto expected = code_strings(count);
  for (const std::uint16_t entry : {std::uint16_t{1}, std::uint16_t{12345}, std::uint16_t{65535}}) {
    count[0] = entry;
    EXPECT_EQ(code_strings(count), expected) << entry;
  }
}

// With a single leaf nothing is merged, so the root is the leaf itself and its path has no steps.
// The empty code is why an empty group takes no bytes.
TEST(HuffmanTree, OnlyTheEndSymbolGivesALeafRootWithAnEmptyCode) {
  NodeTable nodes{};
  output_counts(SymbolCounts{}, nodes);
  EXPECT_EQ(build_tree(nodes), kEndOfGroup);
  CodeTable codes{};
  EXPECT_TRUE(convert_tree_to_code(nodes, codes, 0, 0, kEndOfGroup));
  EXPECT_EQ(codes[0].code_bits, 0);
}

TEST(HuffmanTree, PathsDeeperThanACodeWordAreReported) {
  // A chain: node 255 + i has leaf i on its 0 side and the next node on its
  // 1 side, so leaf `depth` lies `depth` steps down.
  for (const int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    // All weights stay 0 here: the conversion follows the child links and does not look at the
    // counts.
    NodeTable nodes{};
    for (int i = 0; i < depth; ++i) {
      NODE& node = nodes[static_cast<std::size_t>(255 + i)];
      node.child_0 = static_cast<std::int16_t>(i);
      node.child_1 = static_cast<std::int16_t>(i + 1 < depth ? 256 + i : depth);
    }
    CodeTable codes{};
    // At depth 32 the last node's two leaves just fit. At depth 33 the conversion reports false,
    // yet leaf 31, whose path is 31 ones and a zero, still has its 32-bit code.
    EXPECT_EQ(convert_tree_to_code(nodes, codes, 0, 0, 255), depth <= kMaxCodeBits);
    EXPECT_EQ(codes[31].code_bits, 32);
    EXPECT_EQ(codes[31].code, 0xFFFFFFFEu);
  }
}

// The construction in its plain form, kept as the reference: each
// round scans every node created so far for the two lightest, with strict
// comparisons against the sentinel.
int scanning_build_tree(NodeTable& nodes) {
  // Both minima start at the sentinel, so its weight acts as the upper limit. Since the
  // comparisons are strict, a node as heavy as the sentinel is never chosen.
  nodes[kSentinelNode].count = kSentinelWeight;
  int next_free = kFirstInternalNode;
  for (;;) {
    std::size_t min_1 = kSentinelNode, min_2 = kSentinelNode;
    // The rising order together with the strict comparisons settles ties: the lower number wins,
    // which puts leaves before internal nodes and older internal nodes before newer ones.
    for (std::size_t n = 0; n < static_cast<std::size_t>(next_free); ++n) {
      const std::uint16_t weight = nodes[n].count;
      // Weight 0 marks both a symbol that does not occur and a node already merged. A sum that
      // wraps to 0 is skipped for the same reason.
      if (weight == 0) continue;
      if (weight < nodes[min_1].count) {
        // The former lightest node must move down to second place before it is replaced, or it
        // would be lost from the pair.
        min_2 = min_1;
        min_1 = n;
      } else if (weight < nodes[min_2].count) {
        min_2 = n;
      }
    }
    // With fewer than two candidates the build ends. The root is the last node created and not
    // min_1, because a root of weight 0 or 65535 is not seen by the scan, and min_1 may be a heavy
    // leaf left outside the tree. Only when nothing was merged is min_1, a leaf, the root.
    if (min_2 == kSentinelNode) return next_free > kFirstInternalNode ? next_free - 1 : int(min_1);
    NODE& parent = nodes[static_cast<std::size_t>(next_free++)];
    parent.count = static_cast<std::uint16_t>(nodes[min_1].count + nodes[min_2].count);
    parent.child_0 = static_cast<std::int16_t>(min_1);
    parent.child_1 = static_cast<std::int16_t>(min_2);
    // Cleared only after the parent's sum has been taken. Each round removes two nodes and adds
    // one, so the loop ends.
    nodes[min_1].count = 0;
    nodes[min_2].count = 0;
  }
}

// Count tables of every shape the tie and 16-bit rules care about: few
// distinct small weights (ties everywhere), weights whose sums wrap or reach
// 65535, leaves of 65535, and real-looking skewed tables.
SymbolCounts random_counts(std::mt19937& random, int shape) {
  SymbolCounts count{};
  // Up to 254 draws; a symbol drawn twice is overwritten, so the number of distinct symbols is
  // often smaller.
  const std::size_t used = 1 + random() % 254;
  for (std::size_t i = 0; i < used; ++i) {
    // Symbols run from 1 to 254, since 0 is the end symbol and 255 lies outside the alphabet.
    const std::size_t s = 1 + random() % 254;
    switch (shape) {
      case 0: count[s] = static_cast<std::uint16_t>(1 + random() % 3); break;
      case 1: count[s] = static_cast<std::uint16_t>(1 + random() % 65535); break;
      case 2: count[s] = static_cast<std::uint16_t>(65535 - random() % 4); break;
      // Gives 16384, 32768 or 49152, or one more than these, so that sums such as 16384 + 49152
      // wrap exactly to 0.
      case 3: count[s] = static_cast<std::uint16_t>(16384 * (1 + random() % 3) + random() % 2); break;
      default: count[s] = static_cast<std::uint16_t>(std::exp2(double(random() % 160) / 10.0)); break;
    }
  }
  return count;
}

// Compares the whole node tables, not just the codes: the cleared weights and the child links must
// match too. Each of the five shapes gets 500 tables.
TEST(HuffmanTree, BuildsTheTreeTheScanOfEveryNodeBuilds) {
  std::mt19937 random(2024);
  for (int table = 0; table < 2500; ++table) {
    SCOPED_TRACE(table);
    const SymbolCounts count = random_counts(random, table % 5);
    NodeTable built{}, scanned{};
    output_counts(count, built);
    output_counts(count, scanned);
    ASSERT_EQ(build_tree(built), scanning_build_tree(scanned));
    for (std::size_t n = 0; n < built.size(); ++n) {
      ASSERT_EQ(built[n].count, scanned[n].count) << "node " << n;
      ASSERT_EQ(built[n].child_0, scanned[n].child_0) << "node " << n;
      ASSERT_EQ(built[n].child_1, scanned[n].child_1) << "node " << n;
    }
  }
}

// ---- Coding a group ---------------------------------------------------------

TEST(HuffmanCoder, WorkedExample) {
  const SymbolCounts quantizer_counts = counts_of(kWorkedStream);
  const Encoded encoded = encode(kWorkedStream, quantizer_counts);
  ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(encoded.result.written, 11u);
  EXPECT_EQ(encoded.bytes, kWorkedCode);
  EXPECT_EQ(encoded.count, quantizer_counts) << "counts that describe the group are kept";

  // Decodes the fixed bytes and not the encoder's output, so a matching mistake in both directions
  // cannot cancel out. The room is exactly the stream size: the end symbol needs no output byte.
  const Decoded decoded = decode(kWorkedCode, quantizer_counts, kWorkedStream.size());
  ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(decoded.result.consumed, 11u);
  EXPECT_EQ(decoded.bytes, kWorkedStream);
}

TEST(HuffmanCoder, OneRepeatedSymbol) {
  struct Case {
    std::size_t repeats;
    Bytes coded;
  };
  // The end symbol codes as 0 and symbol 5 as 1. Seven repeats end exactly on
  // a byte boundary and get no fill byte.
  for (const Case& c : {Case{1, {0x80}}, Case{3, {0xE0}}, Case{7, {0xFE}}, Case{8, {0xFF, 0x00}}}) {
    SCOPED_TRACE(c.repeats);
    // Three repeats give the bits 1110, filled up to E0. Eight repeats fill FF, and the end
    // symbol's single bit then opens a second byte.
    const Bytes stream(c.repeats, 0x05);
    const Encoded encoded = encode(stream, counts_of(stream));
    ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(encoded.bytes, c.coded);
    // The room of 16 exceeds each stream, so it is the end symbol that must stop the decoder.
    const Decoded decoded = decode(encoded.bytes, encoded.count, 16);
    ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(decoded.result.consumed, c.coded.size());
    EXPECT_EQ(decoded.bytes, stream);
  }
}

TEST(HuffmanCoder, EmptyGroupCodesToNoByteAndDecodesWithoutReading) {
  const Encoded encoded = encode({}, SymbolCounts{});
  EXPECT_EQ(encoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(encoded.result.written, 0u);
  EXPECT_EQ(encoded.count, SymbolCounts{});

  // The bytes offered belong to whatever follows the group and must stay unread, whether there are
  // any or not.
  for (const Bytes& following : {Bytes{}, Bytes{0xA6, 0xFF}}) {
    const Decoded decoded = decode(following, SymbolCounts{}, 4);
    EXPECT_EQ(decoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(decoded.result.consumed, 0u) << "the next section starts right here";
    EXPECT_EQ(decoded.result.produced, 0u);
  }
}

TEST(HuffmanCoder, MissingMemoryWritesNothing) {
  TestPlatform platform;
  platform.failAllocationAt = 1;
  // The EE pattern makes any write to the output visible.
  Bytes output(32, 0xEE);
  SymbolCounts count = counts_of(kWorkedStream);
  const SymbolCounts before = count;
  EXPECT_EQ(HuffmanEncodeBlk(platform, kWorkedStream, output, count).status, CoderStatus::NoMemory);
  EXPECT_EQ(output, Bytes(32, 0xEE));
  EXPECT_EQ(count, before);

  platform.failAllocationAt = 2;
  const DecodeResult decoded = HuffmanDecodeBlk(platform, kWorkedCode, output, count);
  EXPECT_EQ(decoded.status, CoderStatus::NoMemory);
  // Nothing is consumed on failure, so the caller's read position does not move.
  EXPECT_EQ(decoded.consumed, 0u);
  EXPECT_EQ(output, Bytes(32, 0xEE));
  EXPECT_EQ(platform.liveBlocks(), 0u);
}

// Even a room of 10 must fail, though the eleventh byte holds only the last two bits of the end
// symbol and the fill.
TEST(HuffmanCoder, EncoderStopsAtTheEndOfItsOutput) {
  for (std::size_t room = 0; room < kWorkedCode.size(); ++room) {
    SCOPED_TRACE(room);
    TestPlatform platform;
    Bytes output(kWorkedCode.size() + 4, 0xEE);
    SymbolCounts count = counts_of(kWorkedStream);
    const EncodeResult result =
        HuffmanEncodeBlk(platform, kWorkedStream, std::span(output).first(room), count);
    EXPECT_EQ(result.status, CoderStatus::OutputFull);
    for (std::size_t i = room; i < output.size(); ++i) ASSERT_EQ(output[i], 0xEE) << i;
  }
}

// An end symbol inside the stream would make the decoder stop early, and an escape without all its
// bytes would make the encoder read past its input.
TEST(HuffmanCoder, EncoderRefusesMalformedStreams) {
  const Bytes cases[] = {
      {0x05, 0x00, 0x05},  // the end symbol inside the stream
      {0xFF},              // outside the alphabet
      {0xB5, 0x65},        // escape 101 without its byte
      {0x67, 0x2B},        // escape 103 with one of its two bytes
  };
  for (const Bytes& stream : cases) {
    SCOPED_TRACE(::testing::PrintToString(stream));
    EXPECT_EQ(encode(stream, SymbolCounts{}).result.status, CoderStatus::Damaged);
  }
}

// ---- Counts that cannot describe the group ----------------------------------

struct ScalingCase {
  const char* reason;
  std::map<std::uint8_t, std::size_t> occurrences;
  std::map<std::size_t, std::uint16_t> stored;
};

// Adds no extra bytes and shuffles freely, so it suits only symbols that have none. An escape such
// as 101 would swallow the symbol after it.
Bytes stream_with(const std::map<std::uint8_t, std::size_t>& occurrences) {
  Bytes stream;
  for (const auto& [symbol, n] : occurrences) stream.insert(stream.end(), n, symbol);
  std::shuffle(stream.begin(), stream.end(), std::mt19937(5));
  return stream;
}

// Counts that wrap to 16 bits, or that leave a symbol without a code, are
// halved (non-zero ones kept at least 1) until they describe the group.
TEST(HuffmanCoder, CountsAreScaledOnlyWhenTheyCannotDescribeTheGroup) {
  // The halving has to start from the real number of occurrences: 70000 arrives in the table as
  // 4464, but the result must be 35000. In the last case the sums are 1 + 2 = 3 and 3 + 65534,
  // which wraps to 1. Only the root wraps, every symbol has a code, and so the counts stay as they
  // are.
  const ScalingCase cases[] = {
      {"65536 occurrences wrap to 0", {{5, 65536}, {6, 3}}, {{5, 32768}, {6, 1}}},
      {"70000 occurrences", {{5, 70000}}, {{5, 35000}}},
      {"a count of 65535 is never merged", {{5, 65535}}, {{5, 32767}}},
      {"a sum of 0 leaves symbol 3 out",
       {{1, 1}, {2, 65534}, {3, 65534}},
       {{1, 1}, {2, 32767}, {3, 32767}}},
      {"65534 occurrences fit", {{5, 65534}, {6, 2}}, {{5, 65534}, {6, 2}}},
  };
  for (const ScalingCase& c : cases) {
    SCOPED_TRACE(c.reason);
    const Bytes stream = stream_with(c.occurrences);
    const Encoded encoded = encode(stream, counts_of(stream));
    ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(encoded.count, counts(c.stored));
    const Decoded decoded = decode(encoded.bytes, encoded.count, stream.size());
    ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(decoded.result.consumed, encoded.result.written);
    EXPECT_EQ(decoded.bytes, stream);
  }
}

// Weights 1, 1, 2, 3, 5, ... build a chain: the rarest symbols get codes far
// longer than 16 bits, written with their full path.
TEST(HuffmanCoder, DeepCodesAreWrittenInFull) {
  std::map<std::uint8_t, std::size_t> occurrences;
  std::size_t previous = 1;
  std::size_t current = 1;
  // The counts run 1, 2, 3, 5 up to 46368 for symbol 23, and the end symbol supplies the first 1.
  // A 24th count would be 75025 and no longer fit 16 bits. With 24 leaves in one chain the deepest
  // path has 23 steps.
  for (std::uint8_t symbol = 1; symbol <= 23; ++symbol) {
    occurrences[symbol] = current;
    const std::size_t next = previous + current;
    previous = current;
    current = next;
  }
  const Bytes stream = stream_with(occurrences);
  const Encoded encoded = encode(stream, counts_of(stream));
  ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(encoded.count, counts_of(stream)) << "every count fits and every symbol has a code";
  EXPECT_EQ(deepest_code(encoded.count), 23);
  const Decoded decoded = decode(encoded.bytes, encoded.count, stream.size());
  ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(decoded.bytes, stream);
}

// Sums that wrap keep the chain node the lightest one: these counts, all
// below 65535, build a tree 36 levels deep. Codes are held in 32 bits, so
// the counts are halved once.
TEST(HuffmanCoder, CodesDeeperThan32BitsAreAvoidedByScaling) {
  // The chain node grows as 1 + 32768 = 32769, then + 32770 wraps to 3, then 32773, then + 32774
  // wraps to 11. Each time it stays below the next leaf, so it is merged again in every round and
  // the tree deepens by one level per symbol.
  const std::uint16_t chain[] = {32768, 32770, 32770, 32774, 32774, 32786, 32786, 32822, 32822,
                                 32930, 32930, 33254, 33254, 34226, 34226, 37142, 37142, 45890,
                                 45890, 45890, 52488, 52488, 52488, 52488, 52488, 52784, 52784,
                                 52784, 52784, 52784, 54560, 54560, 54560, 54560, 54560, 65216};
  std::map<std::uint8_t, std::size_t> occurrences;
  SymbolCounts exact{};
  SymbolCounts halved{};
  for (std::size_t i = 0; i < std::size(chain); ++i) {
    occurrences[static_cast<std::uint8_t>(i + 1)] = chain[i];
    exact[i + 1] = chain[i];
    // No count here is below 2, so plain halving matches the encoder's rule without its minimum of
    // 1.
    halved[i + 1] = static_cast<std::uint16_t>(chain[i] / 2);
  }
  // The tree is converted directly because code_strings expects the conversion to succeed, and
  // here it must fail.
  NodeTable nodes{};
  CodeTable codes{};
  output_counts(exact, nodes);
  ASSERT_FALSE(convert_tree_to_code(nodes, codes, 0, 0, build_tree(nodes)))
      << "the fixture is deep";

  const Bytes stream = stream_with(occurrences);
  const Encoded encoded = encode(stream, counts_of(stream));
  ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(encoded.count, halved);
  const Decoded decoded = decode(encoded.bytes, encoded.count, stream.size());
  ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
  EXPECT_EQ(decoded.bytes, stream);
}

// ---- Random groups ----------------------------------------------------------

// A well-formed stream of `units` symbols drawn from `alphabet` with weights
// falling off by `skew`, extra bytes random.
Bytes random_stream(std::mt19937& random, std::size_t units, const Bytes& alphabet, double skew) {
  std::vector<double> weights;
  // With a skew of 1.0 all symbols are equally likely; with 0.5 each is half as likely as the one
  // before it.
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    weights.push_back(std::pow(skew, static_cast<double>(i)));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  Bytes stream;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t symbol = alphabet[pick(random)];
    stream.push_back(symbol);
    // Extra bytes may take any value, including 0 and 255, which would be refused as symbols.
    for (int e = 0; e < extra_bytes(symbol); ++e)
      stream.push_back(static_cast<std::uint8_t>(random()));
  }
  return stream;
}

Bytes random_alphabet(std::mt19937& random) {
  Bytes all;
  for (int s = 1; s <= 254; ++s) all.push_back(static_cast<std::uint8_t>(s));
  std::shuffle(all.begin(), all.end(), random);
  // At least one symbol is kept, as random_stream needs something to draw from.
  all.resize(1 + random() % all.size());
  return all;
}

TEST(HuffmanCoder, RandomGroupsRoundTrip) {
  std::mt19937 random(31337);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const Bytes alphabet = random_alphabet(random);
    const double skew = round % 3 == 0 ? 1.0 : (round % 3 == 1 ? 0.9 : 0.5);
    // Every tenth round has 150000 to 249999 units, enough for single counts to pass 65535. The
    // other rounds stay below 5000 and may be empty.
    const std::size_t units = round % 10 == 9 ? 150000 + random() % 100000 : random() % 5000;
    const Bytes stream = random_stream(random, units, alphabet, skew);

    const Encoded encoded = encode(stream, counts_of(stream));
    ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
    // Up to 65533 units plus the end symbol's 1 make 65534, so no weight can reach the limit and
    // scaling would be an error.
    if (units < 65534) {
      EXPECT_EQ(encoded.count, counts_of(stream)) << "no sum can reach 65535";
    }
    const Decoded decoded = decode(encoded.bytes, encoded.count, stream.size());
    ASSERT_EQ(decoded.result.status, CoderStatus::Ok);
    EXPECT_EQ(decoded.result.consumed, encoded.result.written);
    ASSERT_EQ(decoded.bytes, stream);
  }
}

// ---- Damaged coded data -----------------------------------------------------

TEST(HuffmanDecoder, CodedDataCutShortIsDamaged) {
  const SymbolCounts count = counts_of(kWorkedStream);
  // The longest cut keeps 80 of the 82 coded bits, so the last code is incomplete even then.
  for (std::size_t size = 0; size < kWorkedCode.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(kWorkedCode.begin(), kWorkedCode.begin() + static_cast<long>(size));
    EXPECT_EQ(decode(cut, count, 64).result.status, CoderStatus::Damaged);
  }
}

TEST(HuffmanDecoder, OutputTooSmallIsDamaged) {
  const SymbolCounts count = counts_of(kWorkedStream);
  for (std::size_t room = 0; room < kWorkedStream.size(); ++room) {
    SCOPED_TRACE(room);
    const Decoded decoded = decode(kWorkedCode, count, room);
    EXPECT_EQ(decoded.result.status, CoderStatus::Damaged);
    // Whatever was produced before the room ran out must be a true prefix of the stream.
    EXPECT_EQ(decoded.bytes,
              Bytes(kWorkedStream.begin(),
                    kWorkedStream.begin() + static_cast<long>(decoded.bytes.size())));
  }
}

TEST(HuffmanDecoder, MissingEndSymbolIsDamaged) {
  // With the code of 05 05 05 (end 0, symbol 5 1), all-one bits never end.
  const Bytes ones(64, 0xFF);
  const Decoded decoded = decode(ones, counts({{5, 3}}), 1024);
  EXPECT_EQ(decoded.result.status, CoderStatus::Damaged);
  // The 64 bytes hold 512 one-bit codes, so the input runs out well before the 1024 bytes of room.
  EXPECT_EQ(decoded.result.consumed, 64u);
  EXPECT_EQ(decoded.bytes, Bytes(512, 0x05));
}

// A flip in the 82 bits before the fill changes the result or is caught; a
// flip in the fill bits changes nothing.
TEST(HuffmanDecoder, FlippedBitsNeverPassForTheOriginal) {
  const SymbolCounts count = counts_of(kWorkedStream);
  // Nine symbols and the end symbol take 34 code bits and the six extra bytes 48, together 82 of
  // the 88 bits. Bit 0 is the highest bit of the first byte.
  for (std::size_t bit = 0; bit < 8 * kWorkedCode.size(); ++bit) {
    SCOPED_TRACE(bit);
    Bytes flipped = kWorkedCode;
    flipped[bit / 8] = static_cast<std::uint8_t>(flipped[bit / 8] ^ (0x80 >> (bit % 8)));
    const Decoded decoded = decode(flipped, count, 64);
    const bool original =
        decoded.result.status == CoderStatus::Ok && decoded.bytes == kWorkedStream;
    EXPECT_EQ(original, bit >= 82);
  }
}

TEST(HuffmanDecoder, RandomDamageIsContained) {
  std::mt19937 random(4242);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const Bytes stream = random_stream(random, 1 + random() % 400, random_alphabet(random), 0.8);
    Encoded encoded = encode(stream, counts_of(stream));
    ASSERT_EQ(encoded.result.status, CoderStatus::Ok);
    Bytes damaged = encoded.bytes;
    for (int flips = 0; flips < 3; ++flips) {
      // The modulus is never 0: a non-empty stream codes to at least one byte.
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    damaged.resize(random() % (damaged.size() + 1));
    const Decoded decoded = decode(damaged, encoded.count, stream.size() + random() % 8);
    // Ok is a possible outcome, since flips can cancel out, hit fill bits or turn one valid code
    // into another. What matters is that the decoder reports one of these two results and that the
    // checks inside decode hold.
    if (decoded.result.status == CoderStatus::Ok) {
      EXPECT_LE(decoded.result.consumed, damaged.size());
    } else {
      EXPECT_EQ(decoded.result.status, CoderStatus::Damaged);
    }
  }
}

}  // namespace
}  // namespace corvane
