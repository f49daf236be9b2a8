// The codecs a comparison runs side by side. Each row is one codec at one
// setting; a row that can be tuned finds the setting whose file is the
// largest at or under a given size, so every row is compared at matched size.
// Adding a row is a subclass and one line in MakeCodecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/images.h"

namespace corvane::bench {

using Bytes = std::vector<std::uint8_t>;

class BenchCodec {
 public:
  virtual ~BenchCodec() = default;
  virtual std::string name() const = 0;
  virtual std::string setting() const = 0;  // in the codec's own words
  virtual Bytes encode(const Image& image) = 0;
  // The pixels, rows of exactly image.width, for an image of image's size.
  virtual Bytes decode(const Bytes& file, const Image& image) = 0;
  // Tunes the setting so that the file is the largest at or under `bytes`.
  virtual void matchSize(const Image& image, std::size_t bytes) = 0;
};

struct CompareOptions {
  int rate = 15;         // our compression factor
  unsigned threads = 1;  // our threads inside the image
};

// Ours first: its size at the factor is the size the others match.
std::vector<std::unique_ptr<BenchCodec>> MakeCodecs(const CompareOptions& options);

// Single rows of that list: our codec, and libjpeg-turbo.
std::unique_ptr<BenchCodec> MakeOurCodec(const CompareOptions& options);
std::unique_ptr<BenchCodec> MakeTurboJpeg();

}  // namespace corvane::bench
