// The Huffman group coder and the symbol coder on their own, in four modes
// picked by the first byte.
//
// Decode: a count table and coded bytes chosen by the fuzzer, decoded into an
// output buffer of a chosen size. Nothing may be read or written outside the
// two buffers; a stream that decodes must use only symbols its table gives a
// code, decode the same from exactly the bytes it says it consumed, and be
// what the encoder's code for that table writes, bit for bit.
//
// Round trip: a symbol stream chosen by the fuzzer, run lengths and all, coded
// into an output buffer of a chosen size and decoded again. It must come back
// byte for byte from exactly the bytes written, or fail only for lack of room;
// the fast encoder must write the same bytes.
//
// Group: a count table, coded bytes and a quantizer chosen by the fuzzer,
// decoded into the blocks of one group of a 130 x 130 image by the fast
// decoder and by the plain decoder and dequantizer: the same verdict, the
// same bytes consumed, the same coefficients.
//
// Quantize: coefficients, a block shape, a quantizer and a room chosen by the
// fuzzer, written by the fast and the plain symbol coder: the same stream,
// the same counts (the plain ones wrapped at 16 bits), the same refusals.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/groups.h"
#include "coding/bitfile.h"
#include "coding/huffman.h"
#include "coding/huffman_fast.h"
#include "coding/quantize.h"
#include "coding/quantize_fast.h"
#include "coding/huffman_tree.h"
#include "coding/symbols.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_platform.h"
#include "wavelet/blkcode.h"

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

// The fast encoder, with the code of the counts the plain one stored,
// writes the same bytes.
void CheckFastEncoder(std::span<const std::uint8_t> stream, const SymbolCounts& counts,
                      std::span<const std::uint8_t> coded) {
  const Code code = EncoderCode(counts);
  FUZZ_CHECK(code.complete || stream.empty());
  if (!code.complete) return;
  Bytes fast(coded.size() + 8);
  EncodeStreamFast(stream, code.codes, fast.data());
  FUZZ_CHECK(std::equal(coded.begin(), coded.end(), fast.begin()));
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
  CheckFastEncoder(stream, counts, std::span(coded).first(encoded.written));
  if (stream.empty()) return;
  // One byte too little room for the stream is refused, not overrun.
  Bytes tooSmall(stream.size() - 1);
  const DecodeResult cramped =
      HuffmanDecodeBlk(platform, std::span(coded).first(encoded.written), tooSmall, counts);
  FUZZ_CHECK(cramped.status == CoderStatus::Damaged);
}

// The blocks of a 130 x 130 image over one zeroed area, every one with the
// same quantizer, and room after the last for the fast coder's reads ahead.
struct Layout {
  std::vector<std::int16_t> area;
  BlockTable Blocks{};

  Layout(std::int16_t Q, std::int16_t Z) : area(130 * 130 + 64) {
    Blocks[0] = {area.data(), 130, 130, 0, 0};
    ComputeBlkSizeAndAddr(Blocks);
    for (tBLOCK& block : Blocks) {
      block.Q = Q;
      block.Z = Z;
    }
  }
};

void Group(Reader in) {
  const BlockGroup& group = kBlockGroups[in.byte() % kBlockGroups.size()];
  const auto Q = static_cast<std::int16_t>(in.word());
  const auto Z = static_cast<std::int16_t>(in.word());
  const std::size_t room = in.word();
  const SymbolCounts counts = ReadCounts(in);
  const std::span<const std::uint8_t> coded = in.rest;
  testing::TestPlatform platform;

  // The fast decoder writes every coefficient of the group's blocks over
  // whatever they held, and nothing else.
  Layout fast(Q, Z);
  std::fill(fast.area.begin(), fast.area.end(), std::int16_t{0x5A5A});
  std::size_t fastConsumed = 0;
  const CoderStatus fastStatus = DecodeGroupFast(platform, coded, counts, fast.Blocks, group.first,
                                                 group.last, room, fastConsumed);
  Layout plain(Q, Z);
  Bytes symbols(room);
  const DecodeResult decoded = HuffmanDecodeBlk(platform, coded, symbols, counts);
  const bool plainOk =
      decoded.status == CoderStatus::Ok &&
      DequantizeBlk(std::span(symbols).first(decoded.produced), plain.Blocks, group.first,
                    group.last) >= 0;
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK((fastStatus == CoderStatus::Ok) == plainOk);
  FUZZ_CHECK(fastStatus == CoderStatus::Ok || fastStatus == CoderStatus::Damaged);
  if (!plainOk) return;
  FUZZ_CHECK(fastConsumed == decoded.consumed);
  const auto begin = static_cast<std::size_t>(fast.Blocks[static_cast<std::size_t>(group.first)].blockbuf -
                                              fast.area.data());
  const tBLOCK& last = fast.Blocks[static_cast<std::size_t>(group.last)];
  const auto end = static_cast<std::size_t>(last.blockbuf - fast.area.data()) +
                   std::size_t{last.width} * last.height;
  for (std::size_t i = 0; i < fast.area.size(); ++i)
    FUZZ_CHECK(fast.area[i] == (i >= begin && i < end ? plain.area[i] : std::int16_t{0x5A5A}));
}

void Quantize(Reader in) {
  const auto Q = static_cast<std::int16_t>(in.word());
  const auto Z = static_cast<std::int16_t>(in.word());
  const std::size_t room = in.word();
  const std::uint16_t width = 1 + in.byte() % 64;
  std::vector<std::int16_t> coefficients;
  while (in.rest.size() >= 2 && coefficients.size() < 4096)
    coefficients.push_back(static_cast<std::int16_t>(in.word()));
  const auto height = static_cast<std::uint16_t>(coefficients.size() / width);
  coefficients.resize(std::size_t{width} * height + 64, 0);
  BlockTable Blocks{};
  Blocks[0] = {coefficients.data(), width, height, Q, Z};

  Bytes plain(room), fast(room);
  SymbolCounts plainCounts{};
  SymbolTotals fastCounts{};
  std::vector<std::uint64_t> bits(coefficients.size() / 64 + 2);
  const std::int64_t plainLength = QuantizeBlk(Blocks, plain, 0, 0, plainCounts);
  const std::int64_t fastLength = QuantizeBlocksFast(Blocks, 0, 0, fast, fastCounts, bits.data());
  FUZZ_CHECK(plainLength == fastLength);
  if (plainLength < 0) return;
  const auto length = static_cast<std::size_t>(plainLength);
  FUZZ_CHECK(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length),
                        fast.begin()));
  for (std::size_t s = 0; s < kSymbolCount; ++s)
    FUZZ_CHECK(static_cast<std::uint16_t>(fastCounts[s]) == plainCounts[s]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  switch (in.byte() % 4) {
    case 0: Decode(in); break;
    case 1: RoundTrip(in); break;
    case 2: Group(in); break;
    default: Quantize(in); break;
  }
  return 0;
}
