#include "coding/huffman_fast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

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
  // `held` zero bits, fewer than 8, come first.
  BitWriter(std::uint8_t* out, unsigned held) : out_(out), held_(held) {}

  // The low `count` bits (1 to 56) of `value`, which has no bits above them.
  void put(std::uint64_t value, unsigned count) {
    pending_ = (pending_ << count) | value;
    held_ += count;
    const std::uint64_t word = __builtin_bswap64((pending_ << 1) << (63 - held_));
    std::memcpy(out_, &word, sizeof word);
    out_ += held_ >> 3;
    held_ &= 7;
  }

  // The bits held, in case no code came after the first zeros.
  void flush() {
    if (held_ == 0) return;
    const std::uint64_t word = __builtin_bswap64((pending_ << 1) << (63 - held_));
    std::memcpy(out_, &word, sizeof word);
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

// Look-ups of plain entries between refills of the bits; with the walk of a
// long code's first bits after them, no more than the 56 bits a refill
// leaves.
constexpr unsigned kLookupsPerRefill = 3;
static_assert(kLookupsPerRefill * kLookupBits <= 56);

// The node reached from the root by the table's bits, and how many of them
// it took: a leaf (below kSymbolCount) on the way, or the internal node the
// walk has to go on from; and for a plain symbol (a short bin or a run of up
// to 100) the coefficients it accounts for, 0 for any other node, so that
// the common case needs nothing but the entry.
//
// Where that plain symbol's code leaves enough of the table's bits for the
// next code and the next symbol is plain as well, the entry holds it too
// (`second`, `secondAdvance`), so that the common short codes are decoded
// two to a look-up; `plainBits` are the bits of the plain symbols it gives.
// Without a second symbol, secondAdvance and second are 0: its store, of 0
// where the next symbol goes, moves nothing on.
struct Lookup {
  std::uint16_t node;
  std::uint8_t bits;
  std::uint8_t advance;
  std::uint8_t second;
  std::uint8_t secondAdvance;
  std::uint8_t plainBits;
};

struct DecoderTables {
  NodeTable nodes;
  std::array<Lookup, std::size_t{1} << kLookupBits> lookup;
};


// Reads the coded bytes as a bit string, keeping the next 56 or more bits in
// a word; bits past the end read as 0 and mark the reader overrun, as the
// plain reader does. What a decoding loop touches for every symbol is four
// words: the bits, how many are held, where the next byte is and where eight
// bytes can no longer be loaded at once. The bits read so far are those
// loaded less those held.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data)
      : next_(data.data()),
        fastEnd_(data.size() >= 8 ? data.data() + data.size() - 7 : data.data()),
        data_(data) {
    refill();
  }

  // The next `count` bits (1 to 32), first bit highest.
  std::uint32_t peek(unsigned count) const {
    return static_cast<std::uint32_t>(bits_ >> (64 - count));
  }
  // After refill() at least 56 bits are held; skip() and take() may use
  // them up without refilling, takeChecked() refills as it goes.
  void skip(unsigned count) {
    bits_ <<= count;
    held_ -= count;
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
  bool overrun() const { return bitsRead() > 8 * std::uint64_t{data_.size()}; }
  // Bytes that hold the bits read so far.
  std::size_t consumed() const { return static_cast<std::size_t>((bitsRead() + 7) / 8); }

  // Whole bytes go in below the held bits; a byte loaded twice lands on the
  // same bits both times.
  void refill() {
    if (next_ < fastEnd_) {
      std::uint64_t word = 0;
      std::memcpy(&word, next_, sizeof word);
      bits_ |= __builtin_bswap64(word) >> held_;
      next_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    refillNearTheEnd();
  }

 private:
  std::uint64_t bitsRead() const { return 8 * loaded() - held_; }
  std::uint64_t loaded() const {
    return static_cast<std::uint64_t>(next_ - data_.data()) + beyond_;
  }

  // Past the last byte, zeros, counted apart so that `next_` never leaves the
  // data.
  void refillNearTheEnd() {
    for (; held_ <= 56; held_ += 8) {
      std::uint64_t byte = 0;
      if (next_ < data_.data() + data_.size()) byte = *next_++;
      else ++beyond_;
      bits_ |= byte << (56 - held_);
    }
  }

  std::uint64_t bits_ = 0;
  unsigned held_ = 0;
  const std::uint8_t* next_;     // next byte to load
  const std::uint8_t* fastEnd_;  // below it, eight bytes can be loaded at once
  std::span<const std::uint8_t> data_;
  std::uint64_t beyond_ = 0;  // zero bytes loaded past the end
};

// Past the table's depth, the rest of a long code one bit at a time.
inline int WalkOn(BitReader& reader, const DecoderTables& tables, int node) {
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

// Fills the entries of every prefix whose first `depth` bits, `path`, lead
// from the root to `node`: one walk down the tree, each entry written once,
// instead of a walk from the root for each of the 2048 entries.
void FillLookup(DecoderTables& tables, int node, unsigned depth, std::uint32_t path) {
  if (node < kSymbolCount || depth == kLookupBits) {
    const unsigned rest = kLookupBits - depth;
    const std::uint8_t advance = node < kSymbolCount ? kAdvance[static_cast<std::size_t>(node)] : 0;
    std::fill_n(tables.lookup.data() + (std::size_t{path} << rest), std::size_t{1} << rest,
                Lookup{static_cast<std::uint16_t>(node), static_cast<std::uint8_t>(depth), advance,
                       0, 0, static_cast<std::uint8_t>(depth)});
    return;
  }
  const NODE& parent = tables.nodes[static_cast<std::size_t>(node)];
  FillLookup(tables, parent.child_0, depth + 1, path << 1);
  FillLookup(tables, parent.child_1, depth + 1, path << 1 | 1);
}

// The table's bits after a plain symbol's code are the start of the next
// code, padded with zeros: the entry they lead to is the next symbol where
// its code takes no more bits than are left.
void PairLookup(DecoderTables& tables) {
  constexpr std::uint32_t kMask = (std::uint32_t{1} << kLookupBits) - 1;
  for (std::uint32_t prefix = 0; prefix <= kMask; ++prefix) {
    Lookup& first = tables.lookup[prefix];
    if (first.advance == 0 || first.bits >= kLookupBits) continue;
    const Lookup& next = tables.lookup[(prefix << first.bits) & kMask];
    if (next.advance == 0 || next.bits > kLookupBits - first.bits) continue;
    first.second = static_cast<std::uint8_t>(next.node);
    first.secondAdvance = next.advance;
    first.plainBits = static_cast<std::uint8_t>(first.bits + next.bits);
  }
}

void BuildLookup(DecoderTables& tables, int root) {
  FillLookup(tables, root, 0, 0);
  PairLookup(tables);
}

// Coefficients a restorer clears at once, ahead of the symbols, so that runs
// need no stores of their own and the cleared ones are still in the cache
// when the values land among them.
constexpr std::size_t kClearAhead = 2048;

// Where the decoding loop stores the next coefficient: the block's first
// coefficient, the place in it, and how far it may store before the restorer
// has to look (the end of what is cleared, or of the block).
struct Cursor {
  std::int16_t* out;
  std::size_t done;
  std::size_t limit;
};

// Restores coefficients block after block as symbols come, every coefficient
// of every block written, zeros included; once the last block is full,
// further symbols go to a place of their own and are forgotten. The values
// of one-byte bin indices are looked up, per block.
class Restorer {
 public:
  Restorer(const BlockTable& Blocks, int first, int last)
      : Blocks_(Blocks), block_(first), last_(last) {
    if (!complete()) enter();
    cursor_ = reach({out_, 0, 0});
  }

  bool complete() const { return block_ > last_; }
  Cursor cursor() const { return cursor_; }

  // Past the limit: clears ahead, or, at the end of the block, goes on to the
  // next one that is not full, clearing first what a run skipped at the end;
  // a run reaching past a block's end ends that block.
  [[gnu::noinline]] Cursor reach(Cursor at) {
    if (complete()) return {dropped_.data(), 0, 1};
    if (at.done < size_) {
      clearTo(std::min(size_, at.done + kClearAhead));
      return {out_, at.done, cleared_};
    }
    clearTo(size_);
    while (!complete()) {
      ++block_;
      if (complete()) break;
      enter();
      if (size_ > 0) return reach({out_, 0, 0});
    }
    return {dropped_.data(), 0, 1};
  }

  // A plain symbol: a one-byte bin index stores its value at the current
  // place and moves on by one, a run moves on over `advance` coefficients,
  // giving the first the value 0: both kinds the same store, among cleared
  // coefficients. The value is the block's, looked up once the symbol's
  // block is known.
  Cursor store(Cursor at, std::uint8_t symbol, std::size_t advance) {
    if (at.done >= at.limit) at = reach(at);
    at.out[at.done] = values_[symbol];
    at.done += advance;
    return at;
  }

  // The symbols with extra bits, which move on from where the last symbol
  // left off, in the next block when that one filled its own.
  Cursor takeEscape(Cursor at, std::uint8_t symbol, const Action& action, std::uint16_t extra) {
    if (at.done >= at.limit) at = reach(at);
    if (action.effect == Effect::SkipExtra) {
      at.done += extra;
    } else {
      at.out[at.done++] = ReconstructedLevel(BinOfUnit(symbol, extra), Q_, Z_);
    }
    return at;
  }

  // Whether the blocks are full once `at` is done.
  bool full(Cursor at) {
    if (at.done >= at.limit) reach(at);
    return complete();
  }

 private:
  void enter() {
    const tBLOCK& block = Blocks_[static_cast<std::size_t>(block_)];
    out_ = block.blockbuf;
    size_ = std::size_t{block.width} * block.height;
    cleared_ = 0;
    Q_ = block.Q;
    Z_ = block.Z;
    for (int k = kLowestShortIndex; k <= kHighestShortIndex; ++k)
      values_[ShortBinSymbol(k)] = ReconstructedLevel(k, Q_, Z_);  // by symbol
  }

  void clearTo(std::size_t end) {
    if (end > cleared_) std::memset(out_ + cleared_, 0, (end - cleared_) * sizeof(std::int16_t));
    cleared_ = std::max(cleared_, end);
  }

  const BlockTable& Blocks_;
  int block_;
  int last_;
  std::int16_t* out_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cleared_ = 0;
  Cursor cursor_{};
  std::int16_t Q_ = 0, Z_ = 0;
  std::array<std::int16_t, 256> values_{};  // 0 for runs
  std::array<std::int16_t, 1> dropped_{};  // where symbols past the blocks go
};

// A plain symbol, or two, from the entry found: their bits, their stores,
// without a branch on whether there are two.
inline Cursor TakePlain(BitReader& bits, Restorer& restorer, Cursor at, const Lookup& found,
                        std::size_t& produced) {
  bits.skip(found.plainBits);
  at = restorer.store(at, static_cast<std::uint8_t>(found.node), found.advance);
  produced += found.secondAdvance != 0 ? 1 : 0;
  return restorer.store(at, found.second, found.secondAdvance);
}

// Running past the data and outgrowing the plain decoder's symbol buffer
// both only grow worse, so they are checked once per batch of symbols and at
// the end: a verdict of damage comes out the same as checking every symbol.
// Reads past the data give zero bits and stores stay inside the blocks.
// Once the blocks are full, the rest of the stream is read up to the end
// symbol and dropped. The reader and the cursor are locals, never handed out
// by address, and the symbols of a batch are counted by the batch, so that
// what the loop carries from symbol to symbol fits the registers.
CoderStatus DecodeSymbols(BitReader& reader, const DecoderTables& tables, Restorer& restorer,
                          std::size_t streamRoom) {
  constexpr std::size_t kBatch = 64;
  BitReader bits = reader;
  Cursor at = restorer.cursor();
  const Lookup* const lookup = tables.lookup.data();
  std::size_t produced = 0;  // symbol bytes, escapes' extra bytes included
  for (;;) {
    std::size_t n = 0;
    bool ended = false;
    for (; n < kBatch; ++n) {
      bits.refill();
      Lookup found = lookup[bits.peek(kLookupBits)];
      // The 56 bits a refill leaves hold several look-ups' worth: after a
      // plain entry the next is looked up without refilling, which keeps the
      // refill off the chain from one look-up to the next.
      for (unsigned taken = 1; found.advance != 0; ++taken) {
        at = TakePlain(bits, restorer, at, found, produced);
        if (taken == kLookupsPerRefill) break;
        ++n;
        found = lookup[bits.peek(kLookupBits)];
      }
      if (found.advance != 0) continue;
      bits.skip(found.bits);
      const auto symbol = static_cast<std::uint8_t>(WalkOn(bits, tables, found.node));
      if (kAdvance[symbol] != 0) {
        at = restorer.store(at, symbol, kAdvance[symbol]);
        continue;
      }
      const Action& action = kActions[symbol];
      if (action.effect == Effect::End) {
        ended = true;
        break;
      }
      produced += action.extraBits / 8u;
      // A long code walked bit by bit may have used up all but a few bits.
      const auto extra = static_cast<std::uint16_t>(bits.takeChecked(action.extraBits));
      at = restorer.takeEscape(at, symbol, action, extra);
    }
    produced += n;
    if (bits.overrun() || produced > streamRoom || (ended && !restorer.full(at))) {
      reader = bits;
      return CoderStatus::Damaged;
    }
    if (ended) {
      reader = bits;
      return CoderStatus::Ok;
    }
  }
}

}  // namespace

void EncodeStreamFast(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out) {
  EncodeStreamPart(stream, codes, out, 0, true);
}

void EncodeStreamPart(std::span<const std::uint8_t> stream, const CodeTable& codes,
                      std::uint8_t* out, unsigned startBit, bool last) {
  const std::array<Emission, 256> emissions = Emissions(codes);
  BitWriter writer(out, startBit);
  const std::uint8_t* at = stream.data();
  const std::uint8_t* const end = at + stream.size();
  while (at < end) {
    const Emission& emission = emissions[*at++];
    std::uint64_t value = emission.code;
    unsigned bits = emission.bits;
    if (emission.extraBytes == 0) {
      // Two symbols without extra bytes go out as one code, which halves the
      // writer's chain from code to code for the common symbols.
      if (at < end) {
        const Emission& next = emissions[*at];
        if (next.extraBytes == 0 && bits + next.bits <= 56) {
          value = value << next.bits | next.code;
          bits += next.bits;
          ++at;
        }
      }
    } else if (emission.extraBytes == 1) {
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
  if (last) writer.put(endCode.code, static_cast<unsigned>(endCode.code_bits));
  writer.flush();
}

std::size_t GroupDecoderBytes() { return sizeof(DecoderTables); }

CoderStatus DecodeGroupFast(Platform& platform, std::span<const std::uint8_t> coded,
                            const SymbolCounts& count, const BlockTable& Blocks, int first,
                            int last, std::size_t streamRoom, std::size_t& consumed) {
  const MemoryBlock memory(platform, sizeof(DecoderTables));
  if (!memory) return CoderStatus::NoMemory;
  return DecodeGroupFast(memory.data(), coded, count, Blocks, first, last, streamRoom, consumed);
}

CoderStatus DecodeGroupFast(std::byte* scratch, std::span<const std::uint8_t> coded,
                            const SymbolCounts& count, const BlockTable& Blocks, int first,
                            int last, std::size_t streamRoom, std::size_t& consumed) {
  if (first < 0 || last >= kBlockCount) return CoderStatus::Damaged;
  DecoderTables& tables = *new (scratch) DecoderTables;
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
