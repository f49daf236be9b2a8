#include "coding/huffman_fast.h"

#include <array>
#include <cstring>

#include "coding/symbols.h"
#include "platform/memory_block.h"

namespace corvane {
namespace {

// ---------------------------------------------------------------- encoding

// Bits are gathered in a 64-bit word and stored 32 at a time, most
// significant first.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // `count` (0 to 32) low bits of `value`, which has no bits above them.
  void put(std::uint32_t value, unsigned count) {
    pending_ = (pending_ << count) | value;
    held_ += count;
    if (held_ >= 32) {
      held_ -= 32;
      storeWord(static_cast<std::uint32_t>(pending_ >> held_));
    }
  }

  // The held bits, padded with zero bits to whole bytes.
  void finish() {
    const auto word = static_cast<std::uint32_t>(pending_ << (32 - held_));
    for (unsigned stored = 0; stored < held_; stored += 8)
      *out_++ = static_cast<std::uint8_t>(word >> (24 - stored));
  }

 private:
  void storeWord(std::uint32_t word) {
    out_[0] = static_cast<std::uint8_t>(word >> 24);
    out_[1] = static_cast<std::uint8_t>(word >> 16);
    out_[2] = static_cast<std::uint8_t>(word >> 8);
    out_[3] = static_cast<std::uint8_t>(word);
    out_ += 4;
  }

  std::uint8_t* out_;
  std::uint64_t pending_ = 0;
  unsigned held_ = 0;
};

// ---------------------------------------------------------------- decoding

constexpr unsigned kLookupBits = 11;

// The node reached from the root by the table's bits, and how many of them
// it took: a leaf (below kSymbolCount) on the way, or the internal node the
// walk has to go on from.
struct Lookup {
  std::uint16_t node;
  std::uint8_t bits;
};

struct DecoderTables {
  NodeTable nodes;
  std::array<Lookup, std::size_t{1} << kLookupBits> lookup;
};

void BuildLookup(DecoderTables& tables, int root) {
  for (std::uint32_t prefix = 0; prefix < tables.lookup.size(); ++prefix) {
    int node = root;
    unsigned depth = 0;
    while (node >= kSymbolCount && depth < kLookupBits) {
      const NODE& parent = tables.nodes[static_cast<std::size_t>(node)];
      node = (prefix >> (kLookupBits - 1 - depth)) & 1 ? parent.child_1 : parent.child_0;
      ++depth;
    }
    tables.lookup[prefix] = {static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(depth)};
  }
}

// Reads the coded bytes as a bit string, keeping the next 56 or more bits in
// a word; bits past the end read as 0 and mark the reader overrun, as the
// plain reader does.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) { refill(); }

  // The next `count` bits (1 to 32), first bit highest.
  std::uint32_t peek(unsigned count) const {
    return static_cast<std::uint32_t>(bits_ >> (64 - count));
  }
  void skip(unsigned count) {
    bits_ <<= count;
    held_ -= count;
    position_ += count;
    if (held_ < 32) refill();
  }
  std::uint32_t take(unsigned count) {
    const std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  bool overrun() const { return position_ > 8 * std::uint64_t{data_.size()}; }
  // Bytes that hold the bits read so far.
  std::size_t consumed() const { return static_cast<std::size_t>((position_ + 7) / 8); }

 private:
  // Whole bytes go in below the held bits; a byte loaded twice lands on the
  // same bits both times.
  void refill() {
    if (next_ + 8 <= data_.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, data_.data() + next_, sizeof word);
      bits_ |= __builtin_bswap64(word) >> held_;
      next_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    for (; held_ <= 56; held_ += 8, ++next_) {
      const std::uint64_t byte = next_ < data_.size() ? data_[next_] : 0u;
      bits_ |= byte << (56 - held_);
    }
  }

  std::span<const std::uint8_t> data_;
  std::uint64_t bits_ = 0;
  unsigned held_ = 0;
  std::size_t next_ = 0;       // next byte to load
  std::uint64_t position_ = 0;  // bits read
};

int DecodeSymbol(BitReader& reader, const DecoderTables& tables) {
  const Lookup found = tables.lookup[reader.peek(kLookupBits)];
  reader.skip(found.bits);
  int node = found.node;
  while (node >= kSymbolCount) {
    const NODE& parent = tables.nodes[static_cast<std::size_t>(node)];
    node = reader.take(1) != 0 ? parent.child_1 : parent.child_0;
  }
  return node;
}

// Restores coefficients block after block as symbols come; once the last
// block is full, further symbols are ignored.
class Restorer {
 public:
  Restorer(const BlockTable& Blocks, int first, int last)
      : Blocks_(Blocks), block_(first), last_(last) {
    settle();
  }

  bool complete() const { return block_ > last_; }

  void take(std::uint8_t symbol, std::uint16_t extra) {
    if (complete()) return;
    const tBLOCK& block = Blocks_[static_cast<std::size_t>(block_)];
    if (is_run(symbol)) {
      done_ += extra_bytes(symbol) > 0 ? std::size_t{extra} : std::size_t{symbol};
    } else {
      block.blockbuf[done_++] = Reconstructed(Index(symbol, extra), block.Q, block.Z);
    }
    if (done_ >= size_) settle();
  }

 private:
  static std::int32_t Index(std::uint8_t symbol, std::uint16_t extra) {
    switch (symbol) {
      case kIndexByteUp:
      case kIndexWordUp: return extra;
      case kIndexByteDown:
      case kIndexWordDown: return -std::int32_t{extra};
      default: return symbol - kIndexBias;
    }
  }

  // Formed in 64 bits, stored in 16: a damaged file may carry any Q and Z.
  static std::int16_t Reconstructed(std::int32_t k, std::int16_t Q, std::int16_t Z) {
    const std::int64_t value = k > 0 ? std::int64_t{k - 1} * Q + Z : std::int64_t{k} * Q - Z;
    return static_cast<std::int16_t>(value);
  }

  // A run reaching past a block's end ends that block.
  void settle() {
    for (; block_ <= last_; ++block_) {
      const tBLOCK& block = Blocks_[static_cast<std::size_t>(block_)];
      size_ = std::size_t{block.width} * block.height;
      if (done_ < size_) return;
      done_ = 0;
    }
  }

  const BlockTable& Blocks_;
  int block_;
  int last_;
  std::size_t done_ = 0;
  std::size_t size_ = 0;
};

CoderStatus DecodeSymbols(BitReader& reader, const DecoderTables& tables, Restorer& restorer,
                          std::size_t streamRoom) {
  std::size_t produced = 0;
  for (;;) {
    const int symbol = DecodeSymbol(reader, tables);
    if (reader.overrun()) return CoderStatus::Damaged;  // the data ended inside a code
    if (symbol == kEndOfGroup) return restorer.complete() ? CoderStatus::Ok : CoderStatus::Damaged;
    const auto byte = static_cast<std::uint8_t>(symbol);
    const auto extra = static_cast<unsigned>(extra_bytes(byte));
    if (streamRoom - produced < 1 + extra) return CoderStatus::Damaged;
    produced += 1 + extra;
    const auto value = static_cast<std::uint16_t>(extra > 0 ? reader.take(8 * extra) : 0);
    if (reader.overrun()) return CoderStatus::Damaged;
    restorer.take(byte, value);
  }
}

}  // namespace

std::uint64_t CodedBits(const SymbolTotals& occurrences, const CodeTable& codes) {
  std::uint64_t bits = static_cast<std::uint64_t>(codes[kEndOfGroup].code_bits);
  for (std::size_t s = 1; s < occurrences.size(); ++s) {
    const auto extra = static_cast<std::uint64_t>(extra_bytes(static_cast<std::uint8_t>(s)));
    bits += occurrences[s] * (static_cast<std::uint64_t>(codes[s].code_bits) + 8 * extra);
  }
  return bits;
}

void EncodeStreamFast(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out) {
  BitWriter writer(out);
  const std::uint8_t* at = stream.data();
  const std::uint8_t* const end = at + stream.size();
  while (at < end) {
    const std::uint8_t symbol = *at++;
    const CODE& code = codes[symbol];
    writer.put(code.code, static_cast<unsigned>(code.code_bits));
    switch (extra_bytes(symbol)) {
      case 1: writer.put(*at++, 8); break;
      // Stored low byte first, coded most significant bit first.
      case 2: writer.put(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8, 16); at += 2; break;
      default: break;
    }
  }
  const CODE& endCode = codes[kEndOfGroup];
  writer.put(endCode.code, static_cast<unsigned>(endCode.code_bits));
  writer.finish();
}

CoderStatus DecodeGroupFast(Platform& platform, std::span<const std::uint8_t> coded,
                            const SymbolCounts& count, const BlockTable& Blocks, int first,
                            int last, std::size_t streamRoom, std::size_t& consumed) {
  if (first < 0 || last >= kBlockCount) return CoderStatus::Damaged;
  const MemoryBlock memory(platform, sizeof(DecoderTables));
  if (!memory) return CoderStatus::NoMemory;
  DecoderTables& tables = *memory.as<DecoderTables>();
  output_counts(count, tables.nodes);
  const int root = build_tree(tables.nodes);
  Restorer restorer(Blocks, first, last);
  if (root < kSymbolCount) {
    // No code has a bit: the one leaf is all the data says, read from nothing.
    consumed = 0;
    return root == kEndOfGroup && restorer.complete() ? CoderStatus::Ok : CoderStatus::Damaged;
  }
  BuildLookup(tables, root);
  BitReader reader(coded);
  const CoderStatus status = DecodeSymbols(reader, tables, restorer, streamRoom);
  consumed = reader.consumed();
  return status;
}

}  // namespace corvane
