// Arbitrary bytes decompressed as a whole compressed file, in memory, by the
// plain engine and by the streamed one (on one thread or two, by the input's
// length). Any input either decodes to an image of the size its header
// states or is refused, leaving the output untouched and no memory taken; and
// both engines give the same verdict and the same pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_platform.h"

using namespace corvane;

namespace {

GrayImage Decoded(std::span<const std::uint8_t> file, CodecEngine engine, unsigned threads,
                  CodecError& error) {
  testing::TestPlatform platform;
  GrayImage image;
  error = DecompressBytes(platform, file, image, {engine, threads, fuzz::kMaxPixels});
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(platform.messages.empty());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  CodecError plainError = CodecError::None, streamedError = CodecError::None;
  const GrayImage plain = Decoded(file, CodecEngine::Plain, 1, plainError);
  const unsigned threads = 1 + size % 2;
  const GrayImage streamed = Decoded(file, CodecEngine::Streamed, threads, streamedError);
  FUZZ_CHECK(plainError == streamedError);
  if (plainError != CodecError::None) {
    FUZZ_CHECK(plain.pixels.empty() && streamed.pixels.empty());
    return 0;
  }
  const SOFHEAD head = LoadSofHead(data);
  FUZZ_CHECK(plain.width == head.X && plain.height == head.Y);
  FUZZ_CHECK(plain.pixels.size() == std::size_t{head.X} * head.Y);
  FUZZ_CHECK(streamed.pixels == plain.pixels);
  FUZZ_CHECK(size >= kFileOverheadBytes);
  return 0;
}
