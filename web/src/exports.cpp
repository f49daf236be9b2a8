// The module's C interface, which corvane.mjs calls. A call takes its input
// from memory the caller obtained with corvane_alloc and filled, and leaves
// its outcome in one record of 32-bit words (one call runs at a time), which
// stays valid, with the bytes it points to, until corvane_release or the next
// call. The word layout below is mirrored in corvane.mjs.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "calls.h"
#include "driver/comp.h"

#define CORVANE_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

namespace corvane::web {
namespace {

enum Word : std::uint32_t {
  kReason,          // address of the reason, NUL-terminated UTF-8; 0 when done
  kData,            // address of the output bytes
  kDataSize,
  kKind,            // FileKind
  kWidth,
  kHeight,
  kCodedBytes,      // compressed files: coded data of the three groups
  kGroup1Bytes,
  kGroup2Bytes,
  kGroup3Bytes,
  kRatio,           // compressed files: the status panel's ratio
  kQuantizer,       // compressed files: address of 64 steps Q, then 64 zones Z (signed 16)
  kBitCount,        // bitmaps
  kHeaderSize,
  kPaletteEntries,
  kUncodable,       // bitmaps: address of why compression would refuse them; 0 if it would not
  kWordCount
};

CallResult gResult;
std::uint32_t gWords[kWordCount];

std::uint32_t Address(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint32_t TextAddress(const std::string& text) { return text.empty() ? 0 : Address(text.c_str()); }

const std::uint32_t* Publish() {
  const CallResult& r = gResult;
  gWords[kReason] = TextAddress(r.reason);
  gWords[kData] = Address(r.data.data());
  gWords[kDataSize] = static_cast<std::uint32_t>(r.data.size());
  gWords[kKind] = static_cast<std::uint32_t>(r.kind);
  gWords[kWidth] = r.width;
  gWords[kHeight] = r.height;
  gWords[kCodedBytes] = r.run.codedBytes;
  gWords[kGroup1Bytes] = r.run.groupBytes[0];
  gWords[kGroup2Bytes] = r.run.groupBytes[1];
  gWords[kGroup3Bytes] = r.run.groupBytes[2];
  gWords[kRatio] = r.ratio;
  gWords[kQuantizer] = Address(r.quanta.quantaQ.data());
  gWords[kBitCount] = r.bitCount;
  gWords[kHeaderSize] = r.headerSize;
  gWords[kPaletteEntries] = r.paletteEntries;
  gWords[kUncodable] = TextAddress(r.uncodable);
  return gWords;
}

// A fresh record for the next call, the last one's memory given back.
CallResult& Begin() {
  gResult = CallResult{};
  return gResult;
}

// Limits come from JavaScript numbers; anything at or past 2^64 is no limit.
std::uint64_t Limit(double maxPixels) {
  if (!(maxPixels < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return maxPixels <= 0 ? 0 : static_cast<std::uint64_t>(maxPixels);
}

using FileOperation = void (*)(std::span<const std::uint8_t>, std::uint64_t, CallResult&);

const std::uint32_t* OnFile(FileOperation operation, const std::uint8_t* file, std::uint32_t size,
                            double maxPixels) {
  operation({file, size}, Limit(maxPixels), Begin());
  return Publish();
}

}  // namespace
}  // namespace corvane::web

using namespace corvane::web;

CORVANE_EXPORT(corvane_alloc) void* corvane_alloc(std::uint32_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

CORVANE_EXPORT(corvane_free) void corvane_free(void* block) { std::free(block); }

CORVANE_EXPORT(corvane_release) void corvane_release() { Begin(); }

CORVANE_EXPORT(corvane_decompress)
const std::uint32_t* corvane_decompress(const std::uint8_t* file, std::uint32_t size,
                                        double maxPixels) {
  return OnFile(Decompress, file, size, maxPixels);
}

CORVANE_EXPORT(corvane_compress)
const std::uint32_t* corvane_compress(const std::uint8_t* pixels, std::uint32_t width,
                                      std::uint32_t height, std::int32_t rate,
                                      std::int32_t optimize) {
  Compress(pixels, width, height, rate, optimize != 0, Begin());
  return Publish();
}

CORVANE_EXPORT(corvane_read_bmp)
const std::uint32_t* corvane_read_bmp(const std::uint8_t* file, std::uint32_t size,
                                      double maxPixels) {
  return OnFile(ReadBmp, file, size, maxPixels);
}

CORVANE_EXPORT(corvane_write_bmp)
const std::uint32_t* corvane_write_bmp(const std::uint8_t* pixels, std::uint32_t width,
                                       std::uint32_t height) {
  WriteBmp(pixels, width, height, Begin());
  return Publish();
}

CORVANE_EXPORT(corvane_info)
const std::uint32_t* corvane_info(const std::uint8_t* file, std::uint32_t size,
                                  double maxPixels) {
  return OnFile(Info, file, size, maxPixels);
}

CORVANE_EXPORT(corvane_ratio)
std::uint32_t corvane_ratio(std::uint32_t pixels, std::uint32_t codedBytes) {
  return corvane::CompressionRatio(pixels, codedBytes);
}

// Bytes of the heap in use, for tests that check no call leaves memory behind.
CORVANE_EXPORT(corvane_heap_in_use) std::uint32_t corvane_heap_in_use() {
  return static_cast<std::uint32_t>(mallinfo().uordblks);
}
