// The Huffman group coder on its own, in two modes picked by the first byte.
//
// Decode: a count table and coded bytes chosen by the fuzzer, decoded into an
// output buffer of a chosen size. Nothing may be read or written outside the
// two buffers; a stream that decodes must use only symbols its table gives a
// code, decode the same from exactly the bytes it says it consumed, and be
// what the encoder's code for that table writes, bit for bit.
//
// Round trip: a symbol stream chosen by the fuzzer, run lengths and all, coded
// into an output buffer of a chosen size and decoded again. It must come back
// byte for byte from exactly the bytes written, or fail only for lack of room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "coding/bitfile.h"
#include "coding/huffman.h"
#include "coding/huffman_tree.h"
#include "coding/symbols.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_platform.h"

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Longest symbol stream the round trip builds; enough for counts past 65535.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 17;

// Reads fields off the front of the input; zeros once it is used up.
struct Reader {
  std::span<const std::uint8_t> rest;
  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const std::uint8_t b = rest[0];
    rest = rest.subspan(1);
    return b;
  }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
};

// Entries as (symbol, count) pairs, so a few bytes make any table.
SymbolCounts ReadCounts(Reader& in) {
  SymbolCounts counts{};
  for (int entries = in.byte(); entries > 0; --entries) {
    const std::uint8_t symbol = in.byte();
    const std::uint16_t count = in.word();
    if (symbol < kSymbolCount) counts[symbol] = count;
  }
  return counts;
}

// The bits a stream codes to, and the code the encoder would use.
struct Code {
  CodeTable codes{};
  bool complete = false;  // every leaf within kMaxCodeBits
};

Code EncoderCode(const SymbolCounts& counts) {
  NodeTable nodes{};
  output_counts(counts, nodes);
  const int root = build_tree(nodes);
  Code code;
  code.complete = root >= kSymbolCount && convert_tree_to_code(nodes, code.codes, 0, 0, root);
  return code;
}

// Re-encodes a decoded stream and compares it with the coded bytes it came
// from; the zero bits after the end symbol's last bit are the writer's own.
void CheckReencodes(std::span<const std::uint8_t> coded, std::span<const std::uint8_t> stream,
                    const SymbolCounts& counts) {
  const Code code = EncoderCode(counts);
  if (!code.complete) return;
  Bytes again(coded.size() + 1);
  tagBIT_FILE writer = StartBitOutput(again);
  const EncodeResult result = comp_data(stream, writer, code.codes);
  FUZZ_CHECK(result.status == CoderStatus::Ok);
  FUZZ_CHECK(result.written == coded.size());
  if (coded.empty()) return;
  FUZZ_CHECK(std::equal(coded.begin(), coded.end() - 1, again.begin()));
  // The writer's mask stops at the first bit after the data: the bits above
  // it in the last byte are data, the ones from it down padding.
  const unsigned used = writer.mask == 0x80 ? 0xFFu : ~((unsigned{writer.mask} << 1) - 1u) & 0xFFu;
  FUZZ_CHECK((coded.back() & used) == again[coded.size() - 1]);
}

void CheckWellFormed(std::span<const std::uint8_t> stream, const SymbolCounts& counts) {
  for (std::size_t pos = 0; pos < stream.size();) {
    const std::uint8_t symbol = stream[pos];
    FUZZ_CHECK(symbol != kEndOfGroup && symbol != kUnusedSymbol && counts[symbol] != 0);
    pos += 1 + static_cast<std::size_t>(extra_bytes(symbol));
    FUZZ_CHECK(pos <= stream.size());
  }
}

void Decode(Reader in) {
  const std::size_t capacity = in.word();
  const SymbolCounts counts = ReadCounts(in);
  const std::span<const std::uint8_t> coded = in.rest;  // ends where the input does
  testing::TestPlatform platform;
  Bytes output(capacity);
  const DecodeResult result = HuffmanDecodeBlk(platform, coded, output, counts);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(result.consumed <= coded.size() && result.produced <= capacity);
  if (result.status != CoderStatus::Ok) {
    FUZZ_CHECK(result.status == CoderStatus::Damaged);
    return;
  }
  const std::span<const std::uint8_t> stream(output.data(), result.produced);
  CheckWellFormed(stream, counts);

  Bytes again(result.produced);
  const DecodeResult exact =
      HuffmanDecodeBlk(platform, coded.first(result.consumed), again, counts);
  FUZZ_CHECK(exact.status == CoderStatus::Ok && exact.consumed == result.consumed);
  FUZZ_CHECK(std::equal(again.begin(), again.end(), stream.begin(), stream.end()));
  CheckReencodes(coded.first(result.consumed), stream, counts);
}

// Units of four bytes: a symbol, how often it repeats, and its extra value.
// Most repeat values stand for a few symbols, a few for hundreds, and 255 for
// a stretch long enough that two push a count past what 16 bits hold.
Bytes ReadStream(Reader& in) {
  Bytes stream;
  while (!in.rest.empty() && stream.size() < kMaxStreamBytes) {
    const auto symbol = static_cast<std::uint8_t>(1 + in.byte() % 254);  // 1..254
    const std::uint8_t repeat = in.byte();
    const std::size_t times = repeat < 250   ? 1u + repeat % 4u
                              : repeat < 255 ? (repeat - 249u) * 256u
                                             : 32768u;
    const std::uint16_t extra = in.word();
    for (std::size_t t = 0; t < times && stream.size() < kMaxStreamBytes; ++t) {
      stream.push_back(symbol);
      const int extraBytes = extra_bytes(symbol);
      if (extraBytes >= 1) stream.push_back(static_cast<std::uint8_t>(extra & 0xFF));
      if (extraBytes == 2) stream.push_back(static_cast<std::uint8_t>(extra >> 8));
    }
  }
  return stream;
}

void RoundTrip(Reader in) {
  const std::uint16_t room = in.word();
  const Bytes stream = ReadStream(in);
  // Room for the worst case (every symbol 32 bits), or the size chosen.
  const std::size_t capacity = room == 0xFFFF ? 4 * stream.size() + 8 : room;
  testing::TestPlatform platform;
  SymbolCounts counts;
  counts.fill(0xFFFF);  // the coder sets every entry
  Bytes coded(capacity);
  const EncodeResult encoded = HuffmanEncodeBlk(platform, stream, coded, counts);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  if (encoded.status != CoderStatus::Ok) {
    FUZZ_CHECK(encoded.status == CoderStatus::OutputFull && room != 0xFFFF);
    return;
  }
  FUZZ_CHECK(encoded.written <= capacity && counts[kEndOfGroup] == 0);
  CheckWellFormed(stream, counts);

  Bytes decoded(stream.size());
  const DecodeResult result =
      HuffmanDecodeBlk(platform, std::span(coded).first(encoded.written), decoded, counts);
  FUZZ_CHECK(result.status == CoderStatus::Ok);
  FUZZ_CHECK(result.consumed == encoded.written && result.produced == stream.size());
  FUZZ_CHECK(decoded == stream);
  if (stream.empty()) return;
  // One byte too little room for the stream is refused, not overrun.
  Bytes tooSmall(stream.size() - 1);
  const DecodeResult cramped =
      HuffmanDecodeBlk(platform, std::span(coded).first(encoded.written), tooSmall, counts);
  FUZZ_CHECK(cramped.status == CoderStatus::Damaged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  if (in.byte() % 2 == 0) {
    Decode(in);
  } else {
    RoundTrip(in);
  }
  return 0;
}
