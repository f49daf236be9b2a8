// Coefficients to symbol stream and back (alphabet in symbols.h).
#include "coding/quantize.h"

#include <cstddef>
#include <cstdint>

#include "coding/bins.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

// Write position in a symbol buffer. A unit (symbol byte plus extra bytes) is
// written whole or not at all; once one did not fit, `full` stays set.
struct SymbolOutput {
  std::span<std::uint8_t> buf;
  SymbolCounts& count;
  std::size_t pos = 0;
  bool full = false;
};

// A unit too long for the room left also blocks shorter ones after it, so the stream has no gap.
// pos never passes the end, so the subtraction cannot wrap.
void put_unit(SymbolOutput& out, const SymbolUnit& unit) {
  if (out.full || out.buf.size() - out.pos < std::size_t{1} + unit.extraBytes) {
    out.full = true;
    return;
  }
  out.buf[out.pos++] = unit.symbol;
  // Low byte first, as SymbolInput::extra reads it: 0x1234 is stored as 0x34, then 0x12.
  if (unit.extraBytes >= 1) out.buf[out.pos++] = static_cast<std::uint8_t>(unit.value & 0xFF);
  if (unit.extraBytes == 2) out.buf[out.pos++] = static_cast<std::uint8_t>(unit.value >> 8);
  out.count[unit.symbol] = static_cast<std::uint16_t>(out.count[unit.symbol] + 1);
}

void write_run(SymbolOutput& out, std::uint32_t run) {
  SplitRun(run, [&](const SymbolUnit& unit) { put_unit(out, unit); });
}

std::size_t coefficient_count(const tBLOCK& block) {
  return static_cast<std::size_t>(block.width) * block.height;
}

// With a valid start_blk, an end_blk below it passes too; the callers' loops then do nothing and
// return 0.
bool block_range_valid(int start_blk, int end_blk) {
  return start_blk >= 0 && end_blk < kBlockCount;
}

// Symbol stream read position; fails instead of reading past the end.
struct SymbolInput {
  std::span<const std::uint8_t> buf;
  std::size_t pos = 0;

  // byte() and extra() do not check, so callers ask here first; that also keeps the subtraction
  // from wrapping.
  bool has(std::size_t n) const { return buf.size() - pos >= n; }
  std::uint8_t byte() { return buf[pos++]; }
  std::uint16_t extra(int n) {
    std::uint16_t value = byte();
    if (n == 2) value = static_cast<std::uint16_t>(value | byte() << 8);
    return value;
  }
};

}  // namespace

std::int64_t quantize_count(const tBLOCK& inBlock, std::span<std::uint8_t> symbol_buf,
                            SymbolCounts& count) {
  const std::int16_t Q = inBlock.Q;
  const std::int16_t Z = inBlock.Z;
  if (Q < 1 || Z < 0) return -1;
  SymbolOutput out{symbol_buf, count};
  std::uint32_t run = 0;
  const std::size_t n = coefficient_count(inBlock);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t c = inBlock.blockbuf[i];
    if (InZeroZone(c, Z)) {
      ++run;
      continue;
    }
    // The zeros passed over go out before the bin that ended them, the order in which dequantize
    // replays them.
    write_run(out, run);
    run = 0;
    put_unit(out, BinUnit(BinIndex(c, Q, Z)));
    // One test serves both writes, since full stays set. Units that did fit remain in the buffer
    // and in count after a failure.
    if (out.full) return -1;
  }
  // Trailing zeros are written too, so no run carries into the next block: dequantize stops only
  // once n coefficients are accounted for and would otherwise take units of the next block.
  write_run(out, run);
  return out.full ? -1 : static_cast<std::int64_t>(out.pos);
}

std::int64_t QuantizeBlk(const BlockTable& Blocks, std::span<std::uint8_t> lpWorkingBuf,
                         int start_blk, int end_blk, SymbolCounts& count) {
  if (!block_range_valid(start_blk, end_blk)) return -1;
  std::size_t total = 0;
  for (int i = start_blk; i <= end_blk; ++i) {
    const std::int64_t written =
        quantize_count(Blocks[static_cast<std::size_t>(i)], lpWorkingBuf.subspan(total), count);
    if (written < 0) return -1;
    // A block writes at most the space it was handed, so total stays within the buffer and the
    // next subspan is valid, even if empty.
    total += static_cast<std::size_t>(written);
  }
  return static_cast<std::int64_t>(total);
}

std::int64_t dequantize(std::span<const std::uint8_t> lpinput, const tBLOCK& outBlock) {
  SymbolInput in{lpinput};
  const std::size_t n = coefficient_count(outBlock);
  std::size_t done = 0;
  while (done < n) {
    if (!in.has(1)) return -1;
    const std::uint8_t symbol = in.byte();
    const int extra = extra_bytes(symbol);
    if (!in.has(static_cast<std::size_t>(extra))) return -1;
    const std::uint16_t value = extra > 0 ? in.extra(extra) : 0;
    if (is_run(symbol)) {
      // Without extra bytes the symbol itself is the length. With done at 8 in a block of 10, a
      // run of 5 gives 13: the loop ends, and the surplus is not carried into the next block.
      done += static_cast<std::size_t>(extra > 0 ? value : symbol);
      continue;
    }
    outBlock.blockbuf[done++] = ReconstructedLevel(BinOfUnit(symbol, value), outBlock.Q, outBlock.Z);
  }
  return static_cast<std::int64_t>(in.pos);
}

std::int64_t DequantizeBlk(std::span<const std::uint8_t> lpHuffmanBuf, const BlockTable& Blocks,
                           int start_blk, int end_blk) {
  if (!block_range_valid(start_blk, end_blk)) return -1;
  std::size_t total = 0;
  for (int i = start_blk; i <= end_blk; ++i) {
    const std::int64_t consumed =
        dequantize(lpHuffmanBuf.subspan(total), Blocks[static_cast<std::size_t>(i)]);
    if (consumed < 0) return -1;
    total += static_cast<std::size_t>(consumed);
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace corvane
