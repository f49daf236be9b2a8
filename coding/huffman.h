// The static Huffman coder of one block group: a code built from the group's
// symbol counts, which the file stores so the decoder builds the same tree
// (huffman_tree.h). The coded data is each symbol's code, the raw 8 or 16
// extra bits after symbols 101 to 106 (most significant first), then the code
// of the end symbol 0, packed most significant bit first and padded with zero
// bits to a whole byte.
//
// A group without symbols has only the end symbol in its tree, with an empty
// code: it codes to no byte at all, and decoding it reads nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/bitfile.h"
#include "coding/huffman_tree.h"
#include "coding/tables.h"
#include "platform/platform.h"

namespace corvane {

enum class CoderStatus {
  Ok,
  NoMemory,    // the coder's working memory was not available
  OutputFull,  // the result would not fit in the output buffer
  Damaged,     // coded data that ends early or does not decode; for the
               // encoder, a symbol stream that is not well formed
};

struct EncodeResult {
  CoderStatus status = CoderStatus::Ok;
  std::size_t written = 0;  // coded bytes
};

struct DecodeResult {
  CoderStatus status = CoderStatus::Ok;
  std::size_t consumed = 0;  // coded bytes read, up to the end symbol's last bit
  std::size_t produced = 0;  // bytes of restored symbol stream
};

// Codes the symbol stream `input` followed by the end symbol.
//
// The counts that build the code are the stream's own, recounted here, since
// the quantizer's 16-bit counters wrap, and stored as choose_stored_counts
// stores them (stored_counts.h). On success `count` is left holding the
// counts the code was built from (entry 0 is 0), and the caller stores it so
// the decoder builds the same code.
//
// NoMemory: nothing written, `count` untouched. OutputFull: `output` is too
// small. Damaged: `input` holds symbol 0 or 255, or ends inside the extra
// bytes of its last symbol.
EncodeResult HuffmanEncodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, SymbolCounts& count);

// Restores a group's symbol stream from its coded bytes, with the code built
// from `count` (entry 0 is ignored). Never reads past the end of `input` nor
// writes past the end of `output`: coded data that runs out before the end
// symbol, or a stream too long for `output`, is Damaged.
DecodeResult HuffmanDecodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, const SymbolCounts& count);

// Writes the codes of `input` and then the end symbol through `bit_output`.
// A symbol without a code in `codes`, or one whose extra bytes are missing,
// is Damaged; a full writer is OutputFull. `written` is the writer's buf_len.
EncodeResult comp_data(std::span<const std::uint8_t> input, tagBIT_FILE& bit_output,
                       const CodeTable& codes);

// Decodes symbols into `output` by walking the tree from `root_node`, one bit
// per step, until the end symbol. `consumed` is the reader's buf_len.
DecodeResult decomp_data(tagBIT_FILE& bit_input, std::span<std::uint8_t> output,
                         const NodeTable& nodes, int root_node);

}  // namespace corvane
