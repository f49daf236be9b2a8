#include "coding/huffman_fast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "coding/bins.h"
#include "coding/symbols.h"
#include "platform/memory_block.h"

// Words go to and come from memory byte-swapped, so that the first byte of
// the stream is their most significant: right on little-endian hosts only.
static_assert(std::endian::native == std::endian::little,
              "the fast Huffman coder swaps words as a little-endian host needs");

namespace corvane {
namespace {

// ---------------------------------------------------------------- encoding

// Bits gather in a 64-bit word, fewer than 8 of them held between codes;
// after each code the word goes out whole, most significant bit first, and
// the output moves on by the bytes completed. A byte stored early is stored
// again once complete, so `out` needs 8 bytes of slack.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}

  // The low `count` bits (1 to 56) of `value`, which has no bits above them.
  void put(std::uint64_t value, unsigned count) {
    pending_ = (pending_ << count) | value;
    held_ += count;
    const std::uint64_t word = __builtin_bswap64((pending_ << 1) << (63 - held_));
    std::memcpy(out_, &word, sizeof word);
    out_ += held_ >> 3;
    held_ &= 7;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;
  unsigned held_ = 0;
};

// A symbol's code with room for its extra bits.
struct Emission {
  std::uint32_t code;
  std::uint8_t bits;
  std::uint8_t extraBytes;
};

std::array<Emission, 256> Emissions(const CodeTable& codes) {
  std::array<Emission, 256> emissions{};
  for (std::size_t s = 0; s < codes.size(); ++s) {
    const auto symbol = static_cast<std::uint8_t>(s);
    emissions[s] = {codes[s].code, static_cast<std::uint8_t>(codes[s].code_bits),
                    static_cast<std::uint8_t>(extra_bytes(symbol))};
  }
  return emissions;
}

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

// Fills the entries of every prefix whose first `depth` bits, `path`, lead
// from the root to `node`: one walk down the tree, each entry written once,
// instead of a walk from the root for each of the 2048 entries.
void FillLookup(DecoderTables& tables, int node, unsigned depth, std::uint32_t path) {
  if (node < kSymbolCount || depth == kLookupBits) {
    const unsigned rest = kLookupBits - depth;
    std::fill_n(tables.lookup.data() + (std::size_t{path} << rest), std::size_t{1} << rest,
                Lookup{static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(depth)});
    return;
  }
  const NODE& parent = tables.nodes[static_cast<std::size_t>(node)];
  FillLookup(tables, parent.child_0, depth + 1, path << 1);
  FillLookup(tables, parent.child_1, depth + 1, path << 1 | 1);
}

void BuildLookup(DecoderTables& tables, int root) { FillLookup(tables, root, 0, 0); }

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
  // After refill() at least 56 bits are held; skip() and take() may use
  // them up without refilling, takeChecked() refills as it goes.
  void skip(unsigned count) {
    bits_ <<= count;
    held_ -= count;
    position_ += count;
  }
  std::uint32_t take(unsigned count) {
    const std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  std::uint32_t takeChecked(unsigned count) {
    if (held_ < count) refill();
    return take(count);
  }
  bool overrun() const { return position_ > 8 * std::uint64_t{data_.size()}; }
  // Bytes that hold the bits read so far.
  std::size_t consumed() const { return static_cast<std::size_t>((position_ + 7) / 8); }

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

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t bits_ = 0;
  unsigned held_ = 0;
  std::size_t next_ = 0;       // next byte to load
  std::uint64_t position_ = 0;  // bits read
};

// Past the table's depth, the rest of a long code one bit at a time.
[[gnu::noinline]] int WalkOn(BitReader& reader, const DecoderTables& tables, int node) {
  while (node >= kSymbolCount) {
    const NODE& parent = tables.nodes[static_cast<std::size_t>(node)];
    node = reader.takeChecked(1) != 0 ? parent.child_1 : parent.child_0;
  }
  return node;
}

// What a symbol does to the block being restored.
enum class Effect : std::uint8_t { End, Skip, SkipExtra, Store, StoreEscape };

struct Action {
  Effect effect;
  std::uint8_t extraBits;
  std::int16_t amount;  // Skip: the run; Store: the bin index
};

constexpr std::array<Action, 256> MakeActions() {
  std::array<Action, 256> actions{};
  for (int s = 0; s < 256; ++s) {
    const auto symbol = static_cast<std::uint8_t>(s);
    const auto bits = static_cast<std::uint8_t>(8 * extra_bytes(symbol));
    Action& action = actions[static_cast<std::size_t>(s)];
    if (s == kEndOfGroup) action = {Effect::End, 0, 0};
    else if (is_run(symbol) && bits != 0) action = {Effect::SkipExtra, bits, 0};
    else if (is_run(symbol)) action = {Effect::Skip, 0, static_cast<std::int16_t>(s)};
    else if (bits != 0) action = {Effect::StoreEscape, bits, 0};
    else action = {Effect::Store, 0, static_cast<std::int16_t>(BinOfUnit(symbol, 0))};
  }
  return actions;
}
constexpr std::array<Action, 256> kActions = MakeActions();

// Coefficients a plain symbol accounts for; 0 for the others.
constexpr std::array<std::uint8_t, 256> MakeAdvances() {
  std::array<std::uint8_t, 256> advance{};
  for (std::size_t s = 0; s < advance.size(); ++s) {
    if (kActions[s].effect == Effect::Skip) advance[s] = static_cast<std::uint8_t>(s);
    if (kActions[s].effect == Effect::Store) advance[s] = 1;
  }
  return advance;
}
constexpr std::array<std::uint8_t, 256> kAdvance = MakeAdvances();

// Restores coefficients block after block as symbols come; once the last
// block is full, further symbols are ignored. The values of one-byte bin
// indices are looked up, per block.
class Restorer {
 public:
  Restorer(const BlockTable& Blocks, int first, int last)
      : Blocks_(Blocks), block_(first), last_(last) {
    if (!complete()) enter();
    settle();
  }

  bool complete() const { return block_ > last_; }

  // A plain symbol (a one-byte bin index or a run of up to 100) stores its
  // value at the current place, 0 for a run, whose first coefficient is zero
  // already, and moves on by its advance: both kinds without a branch.
  void takePlain(std::uint8_t symbol) {
    out_[done_] = values_[symbol];
    done_ += kAdvance[symbol];
    if (done_ >= size_) settle();
  }

  // The symbols with extra bits.
  void takeEscape(std::uint8_t symbol, const Action& action, std::uint16_t extra) {
    if (action.effect == Effect::SkipExtra) {
      done_ += extra;
    } else {
      out_[done_++] = ReconstructedLevel(BinOfUnit(symbol, extra), Q_, Z_);
    }
    if (done_ >= size_) settle();
  }

 private:
  // On to the next block that is not full; a run reaching past a block's end
  // ends that block.
  void settle() {
    while (!complete() && done_ >= size_) {
      ++block_;
      done_ = 0;
      if (!complete()) enter();
    }
  }

  void enter() {
    const tBLOCK& block = Blocks_[static_cast<std::size_t>(block_)];
    out_ = block.blockbuf;
    size_ = std::size_t{block.width} * block.height;
    Q_ = block.Q;
    Z_ = block.Z;
    for (int k = kLowestShortIndex; k <= kHighestShortIndex; ++k)
      values_[ShortBinSymbol(k)] = ReconstructedLevel(k, Q_, Z_);  // by symbol
  }

  const BlockTable& Blocks_;
  int block_;
  int last_;
  std::int16_t* out_ = nullptr;
  std::size_t done_ = 0;
  std::size_t size_ = 0;
  std::int16_t Q_ = 0, Z_ = 0;
  std::array<std::int16_t, 256> values_{};
};

int NextSymbol(BitReader& reader, const DecoderTables& tables) {
  reader.refill();
  const Lookup& found = tables.lookup[reader.peek(kLookupBits)];
  reader.skip(found.bits);
  const int node = found.node;
  return node < kSymbolCount ? node : WalkOn(reader, tables, node);
}

// Running past the data and outgrowing the plain decoder's symbol buffer
// both only grow worse, so they are checked once per batch of symbols and at
// the end: a verdict of damage comes out the same as checking every symbol.
// Reads past the data give zero bits and stores stay inside the blocks.
// Once the blocks are full, the rest of the stream is read up to the end
// symbol and dropped.
CoderStatus DecodeSymbols(BitReader& reader, const DecoderTables& tables, Restorer& restorer,
                          std::size_t streamRoom) {
  constexpr int kBatch = 64;
  std::size_t produced = 0;
  for (;;) {
    for (int n = 0; n < kBatch; ++n) {
      const auto symbol = static_cast<std::uint8_t>(NextSymbol(reader, tables));
      const bool restoring = !restorer.complete();
      if (kAdvance[symbol] != 0) {
        ++produced;
        if (restoring) restorer.takePlain(symbol);
        continue;
      }
      const Action& action = kActions[symbol];
      if (action.effect == Effect::End) {
        if (reader.overrun() || produced > streamRoom) return CoderStatus::Damaged;
        return restoring ? CoderStatus::Damaged : CoderStatus::Ok;
      }
      produced += 1 + action.extraBits / 8u;
      // A long code walked bit by bit may have used up all but a few bits.
      const auto extra = static_cast<std::uint16_t>(reader.takeChecked(action.extraBits));
      if (restoring) restorer.takeEscape(symbol, action, extra);
    }
    if (reader.overrun() || produced > streamRoom) return CoderStatus::Damaged;
  }
}

}  // namespace

void EncodeStreamFast(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out) {
  const std::array<Emission, 256> emissions = Emissions(codes);
  BitWriter writer(out);
  const std::uint8_t* at = stream.data();
  const std::uint8_t* const end = at + stream.size();
  while (at < end) {
    const Emission& emission = emissions[*at++];
    std::uint64_t value = emission.code;
    unsigned bits = emission.bits;
    if (emission.extraBytes == 1) {
      value = value << 8 | *at++;
      bits += 8;
    } else if (emission.extraBytes == 2) {
      // Stored low byte first, coded most significant bit first.
      value = value << 16 | std::uint32_t{at[1]} << 8 | at[0];
      bits += 16;
      at += 2;
    }
    writer.put(value, bits);
  }
  const CODE& endCode = codes[kEndOfGroup];
  writer.put(endCode.code, static_cast<unsigned>(endCode.code_bits));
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
