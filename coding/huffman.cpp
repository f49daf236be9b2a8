#include "coding/huffman.h"

#include "coding/stored_counts.h"
#include "coding/symbol_counts.h"
#include "coding/symbols.h"
#include "platform/memory_block.h"

namespace corvane {
namespace {

// The encoder's working memory, taken zero-filled from the platform.
struct EncoderMemory {
  NodeTable nodes;
  CodeTable codes;
};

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
  SymbolTotals counts;
  if (!CountStream(input, counts)) return {CoderStatus::Damaged, 0};
  EncoderMemory& work = *memory.as<EncoderMemory>();
  const SymbolCounts stored = choose_stored_counts(counts, work.nodes, work.codes);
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
