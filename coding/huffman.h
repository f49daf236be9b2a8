// The static Huffman coder of one block group: a code built from the group's
// symbol counts, which the file stores so the decoder builds the same tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "coding/tables.h"
#include "platform/platform.h"

namespace corvane {

enum class CoderStatus {
  Ok,
  NoMemory,    // the coder's working memory was not available
  OutputFull,  // the result would not fit in the output buffer
  Damaged,     // coded data that ends early or does not decode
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

// Codes the symbol stream `input` followed by the end symbol. `count` holds
// the counts the quantizer gathered; when they cannot describe the group (a
// count above 65535, a symbol without a code) they are scaled in place, and
// the caller stores `count` as left here, so the decoder builds the same code.
EncodeResult HuffmanEncodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, SymbolCounts& count);

// Restores a group's symbol stream from its coded bytes. Never reads past the
// end of `input` nor writes past the end of `output`.
DecodeResult HuffmanDecodeBlk(Platform& platform, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output, const SymbolCounts& count);

}  // namespace corvane
