// corvane-decode-timer FILE [ROUNDS]: decodes a compressed file with the
// plain engine on one thread ROUNDS times (after one unmeasured run) and
// prints the median and the fastest time in milliseconds as one JSON object.
// The native side of the browser benchmark (run.mjs): the same work the
// module's decompress() does, minus the copy out of its memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "platform/posix_platform.h"

using namespace corvane;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: corvane-decode-timer FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 50;
  if (rounds < 1) {
    std::fprintf(stderr, "corvane-decode-timer: ROUNDS must be a whole number of at least 1\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  PosixPlatform platform({false, false});
  const CodecOptions plain{CodecEngine::Plain, 1};
  GrayImage image;
  if (const CodecError error = DecompressBytes(platform, file, image, plain);
      error != CodecError::None) {
    std::fprintf(stderr, "corvane-decode-timer: %s: %s\n", argv[1],
                 std::string(CodecErrorText(error)).c_str());
    return 1;
  }
  using Milliseconds = std::chrono::duration<double, std::milli>;
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (DecompressBytes(platform, file, image, plain) != CodecError::None) return 1;
    times.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "{\"width\": %u, \"height\": %u, \"rounds\": %d, \"median_ms\": %.4f, \"min_ms\": %.4f}\n",
      unsigned{image.width}, unsigned{image.height}, rounds, times[times.size() / 2], times.front());
  return 0;
}
