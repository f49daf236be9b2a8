#include "coding/huffman.h"

#include <algorithm>

#include "coding/symbols.h"
#include "platform/memory_block.h"

namespace corvane {
namespace {

using TrueCounts = SymbolTotals;

// The encoder's working memory, taken zero-filled from the platform.
struct EncoderMemory {
  NodeTable nodes;
  CodeTable codes;
};

constexpr std::uint64_t kLargestStoredCount = 65535;

// Counts every symbol of a stream, skipping the extra bytes. False when the
// stream holds a symbol that cannot be coded or ends inside extra bytes.
bool count_stream(std::span<const std::uint8_t> input, TrueCounts& counts) {
  counts.fill(0);
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::uint8_t symbol = input[pos];
    if (symbol == kEndOfGroup || symbol == kUnusedSymbol) return false;
    pos += 1 + static_cast<std::size_t>(extra_bytes(symbol));
    ++counts[symbol];
  }
  return pos == input.size();
}

bool any_symbol_occurs(const TrueCounts& counts) {
  return std::any_of(counts.begin() + 1, counts.end(), [](std::uint64_t c) { return c > 0; });
}

// Builds the tree and code of `stored` in `work`. True when the end symbol and
// every symbol that occurs get a code.
bool code_covers(const SymbolCounts& stored, const TrueCounts& occurs, NodeTable& nodes,
                 CodeTable& codes) {
  nodes = {};
  codes = {};
  output_counts(stored, nodes);
  const int root = build_tree(nodes);
  if (root < kSymbolCount) return root == kEndOfGroup && !any_symbol_occurs(occurs);
  if (!convert_tree_to_code(nodes, codes, 0, 0, root)) return false;
  for (std::size_t s = 0; s < occurs.size(); ++s) {
    const bool needed = s == kEndOfGroup || occurs[s] > 0;
    if (needed && codes[s].code_bits == 0) return false;
  }
  return true;
}

SymbolCounts narrowed(const TrueCounts& counts) {
  SymbolCounts stored{};
  for (std::size_t s = 1; s < counts.size(); ++s) stored[s] = static_cast<std::uint16_t>(counts[s]);
  return stored;
}

void halve(TrueCounts& counts) {
  for (std::uint64_t& c : counts) {
    if (c > 0) c = std::max<std::uint64_t>(1, c / 2);
  }
}

SymbolCounts choose_counts(const TrueCounts& counts, EncoderMemory& work) {
  return choose_stored_counts(counts, work.nodes, work.codes);
}

void write_extra(tagBIT_FILE& bit_output, std::span<const std::uint8_t> extra) {
  if (extra.size() == 1) OutputBits(bit_output, extra[0], 8);
  // A 16-bit value is stored low byte first and coded most significant bit first.
  if (extra.size() == 2) {
    OutputBits(bit_output, std::uint32_t{extra[0]} | std::uint32_t{extra[1]} << 8, 16);
  }
}

// The code of a symbol in the stream; null for one the stream cannot carry.
const CODE* code_of(const CodeTable& codes, std::uint8_t symbol) {
  if (symbol == kEndOfGroup || symbol == kUnusedSymbol) return nullptr;
  const CODE& code = codes[symbol];
  return code.code_bits > 0 ? &code : nullptr;
}

// Walks from `root` to a leaf. A leaf root reads no bit.
int decode_symbol(tagBIT_FILE& bit_input, const NodeTable& nodes, int root) {
  int node = root;
  while (node >= kSymbolCount) {
    const NODE& parent = nodes[static_cast<std::size_t>(node)];
    node = InputBit(bit_input) != 0 ? parent.child_1 : parent.child_0;
  }
  return node;
}

// Stores a symbol and reads its extra bits into `output`; false when they
// do not fit.
bool store_symbol(tagBIT_FILE& bit_input, std::span<std::uint8_t> output, std::size_t& produced,
                  std::uint8_t symbol) {
  const int extra = extra_bytes(symbol);
  if (output.size() - produced < 1 + static_cast<std::size_t>(extra)) return false;
  output[produced++] = symbol;
  if (extra == 0) return true;
  const std::uint32_t value = InputBits(bit_input, static_cast<std::int16_t>(8 * extra));
  output[produced++] = static_cast<std::uint8_t>(value & 0xFF);
  if (extra == 2) output[produced++] = static_cast<std::uint8_t>(value >> 8);
  return true;
}

}  // namespace

// The counts to store: the true ones when they describe the group, else the
// first halving that does. Halving ends there at the latest when every count
// is 1, as 255 equal weights give a tree of depth 8 without any wrap.
SymbolCounts choose_stored_counts(SymbolTotals counts, NodeTable& nodes, CodeTable& codes) {
  const TrueCounts occurs = counts;
  for (;;) {
    const bool fits = *std::max_element(counts.begin(), counts.end()) <= kLargestStoredCount;
    if (fits) {
      const SymbolCounts stored = narrowed(counts);
      if (code_covers(stored, occurs, nodes, codes)) return stored;
    }
    halve(counts);
  }
}

EncodeResult comp_data(std::span<const std::uint8_t> input, tagBIT_FILE& bit_output,
                       const CodeTable& codes) {
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::uint8_t symbol = input[pos++];
    const auto extra = static_cast<std::size_t>(extra_bytes(symbol));
    const CODE* code = code_of(codes, symbol);
    if (code == nullptr || input.size() - pos < extra) {
      return {CoderStatus::Damaged, bit_output.buf_len};
    }
    OutputBits(bit_output, code->code, code->code_bits);
    write_extra(bit_output, input.subspan(pos, extra));
    pos += extra;
    if (bit_output.overrun) return {CoderStatus::OutputFull, bit_output.buf_len};
  }
  OutputEndBits(bit_output, codes[kEndOfGroup].code, codes[kEndOfGroup].code_bits);
  if (bit_output.overrun) return {CoderStatus::OutputFull, bit_output.buf_len};
  return {CoderStatus::Ok, bit_output.buf_len};
}

DecodeResult decomp_data(tagBIT_FILE& bit_input, std::span<std::uint8_t> output,
                         const NodeTable& nodes, int root_node) {
  std::size_t produced = 0;
  for (;;) {
    const int symbol = decode_symbol(bit_input, nodes, root_node);
    if (bit_input.overrun) break;  // the data ended inside a code
    if (symbol == kEndOfGroup) return {CoderStatus::Ok, bit_input.buf_len, produced};
    // No room left, or the data ended inside the extra bits.
    if (!store_symbol(bit_input, output, produced, static_cast<std::uint8_t>(symbol))) break;
    if (bit_input.overrun) break;
  }
  return {CoderStatus::Damaged, bit_input.buf_len, produced};
}

EncodeResult HuffmanEncodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, SymbolCounts& count) {
  MemoryBlock memory(platform, sizeof(EncoderMemory));
  if (!memory) return {CoderStatus::NoMemory, 0};
  TrueCounts counts;
  if (!count_stream(input, counts)) return {CoderStatus::Damaged, 0};
  EncoderMemory& work = *memory.as<EncoderMemory>();
  const SymbolCounts stored = choose_counts(counts, work);
  tagBIT_FILE bit_output = StartBitOutput(output);
  const EncodeResult result = comp_data(input, bit_output, work.codes);
  if (result.status == CoderStatus::Ok) count = stored;
  return result;
}

DecodeResult HuffmanDecodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, const SymbolCounts& count) {
  MemoryBlock memory(platform, sizeof(NodeTable));
  if (!memory) return {CoderStatus::NoMemory, 0, 0};
  NodeTable& nodes = *memory.as<NodeTable>();
  output_counts(count, nodes);
  const int root = build_tree(nodes);
  tagBIT_FILE bit_input = StartBitInput(input);
  return decomp_data(bit_input, output, nodes, root);
}

}  // namespace corvane
