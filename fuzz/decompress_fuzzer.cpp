// Arbitrary bytes decompressed as a whole compressed file, in memory. Any
// input either decodes to an image of the size its header states or is
// refused, leaving the output untouched and no memory taken.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/codec.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/test_platform.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::TestPlatform platform;
  const std::span<const std::uint8_t> file(data, size);
  GrayImage image;
  const CodecError error = DecompressBytes(platform, file, image, fuzz::kMaxPixels);
  FUZZ_CHECK(platform.liveBlocks() == 0);
  FUZZ_CHECK(platform.messages.empty());
  if (error != CodecError::None) {
    FUZZ_CHECK(image.pixels.empty());
    return 0;
  }
  const SOFHEAD head = LoadSofHead(data);
  FUZZ_CHECK(image.width == head.X && image.height == head.Y);
  FUZZ_CHECK(image.pixels.size() == std::size_t{head.X} * head.Y);
  FUZZ_CHECK(size >= kFileOverheadBytes);
  return 0;
}
