/*
 * Puts four encoders behind one interface, so that the same image can be encoded, decoded and
 * size-matched alike by each. Failed encodes and decodes surface as std::runtime_error, which lets
 * a caller handle them in one place. The two corvane rows stay at the configured factor and ignore
 * matchSize. The other two search by calling their own encode, and keep the setting they find in a
 * member that later encode and setting calls read, so matchSize has to run before anything is
 * measured.
 */
#include "bench/codecs.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bench/openjpeg_coding.h"
#include "codec/codec.h"
#include "codec/codec_arena.h"
#include "codec/factor.h"
#include "optimize/optimize.h"
#include "platform/posix_platform.h"

namespace corvane::bench {
namespace {

class OurCodec final : public BenchCodec {
 public:
  explicit OurCodec(const CompareOptions& options) : options_(options) {}
  std::string name() const override { return "corvane"; }
  std::string setting() const override {
    return "factor " + std::to_string(options_.rate) + ", " + std::to_string(options_.threads) +
           (options_.threads == 1 ? " thread" : " threads");
  }
  Bytes encode(const Image& image) override {
    Bytes file;
    const CodecError error =
        CompressToBytes(platform_, {image.pixels.data(), image.width, image.width, image.height},
                        QualityForRate(static_cast<std::int16_t>(options_.rate)), file, codecOptions());
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    return file;
  }
  Bytes decode(const Bytes& file, const Image&) override {
    GrayImage decoded;
    const CodecError error = DecompressBytes(platform_, file, decoded, codecOptions());
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    // Without the move, returning a member of a local would copy the pixels.
    return std::move(decoded.pixels);
  }
  // Nothing to tune: the factor is given, and RunCompare takes this codec's file size as the
  // target for the rest.
  void matchSize(const Image&, std::size_t) override {}

 private:
  // Its working memory is kept from call to call, as a batch keeps it.
  CodecOptions codecOptions() {
    // The options point at this object's own arena, so they must not outlive the codec.
    return {CodecEngine::Streamed, options_.threads, kDefaultMaxPixels, &arena_};
  }
  CompareOptions options_;
  // Must stay declared before arena_, which is constructed from it. Members are destroyed in
  // reverse order, so the platform also outlives the arena.
  PosixPlatform platform_{{false, false}};
  CodecArena arena_{platform_};
};

// The optimising encoder at the same factor: a file no larger than the
// default encoder's, decoded by the same plain decoder.
class OptimizingCodec final : public BenchCodec {
 public:
  explicit OptimizingCodec(const CompareOptions& options) : options_(options) {}
  std::string name() const override { return "optimize"; }
  std::string setting() const override { return "factor " + std::to_string(options_.rate) + ", 1 thread"; }
  Bytes encode(const Image& image) override {
    Bytes file;
    VectorSink sink(file);
    CodecState state;
    const CodecError error =
        CompressOptimized(platform_, state, {image.pixels.data(), image.width, image.width, image.height},
                          QualityForRate(static_cast<std::int16_t>(options_.rate)), sink);
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    return file;
  }
  Bytes decode(const Bytes& file, const Image&) override {
    GrayImage decoded;
    const CodecError error = DecompressBytes(platform_, file, decoded);
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    return std::move(decoded.pixels);
  }
  void matchSize(const Image&, std::size_t) override {}

 private:
  // Only the rate is used here; the thread count reaches neither encode nor decode.
  CompareOptions options_;
  PosixPlatform platform_{{false, false}};
};

// libjpeg-turbo through its TurboJPEG API: gray, accurate DCT, its defaults.
class TurboJpeg final : public BenchCodec {
 public:
  TurboJpeg() : compressor_(tjInitCompress()), decompressor_(tjInitDecompress()) {}
  ~TurboJpeg() override {
    tjDestroy(compressor_);
    tjDestroy(decompressor_);
  }
  std::string name() const override { return "libjpeg-turbo"; }
  std::string setting() const override { return "quality " + std::to_string(quality_); }
  Bytes encode(const Image& image) override {
    // A null buffer makes TurboJPEG allocate the output itself. The bytes are then copied into a
    // vector and the buffer goes back through tjFree, the library's own release call.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor_, image.pixels.data(), image.width, image.width, image.height,
                    TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, quality_, 0) != 0)
      throw std::runtime_error(tjGetErrorStr2(compressor_));
    Bytes file(jpeg, jpeg + size);
    tjFree(jpeg);
    return file;
  }
  Bytes decode(const Bytes& file, const Image& image) override {
    Bytes pixels(std::size_t{image.width} * image.height);
    // The second width is the pitch: rows are packed, with no padding between them.
    if (tjDecompress2(decompressor_, file.data(), file.size(), pixels.data(), image.width,
                      image.width, image.height, TJPF_GRAY, 0) != 0)
      throw std::runtime_error(tjGetErrorStr2(decompressor_));
    return pixels;
  }
  // Size grows with quality: the highest quality at or under the size.
  void matchSize(const Image& image, std::size_t bytes) override {
    int low = 1, high = 100;
    while (low < high) {
      // Rounds up so that the range shrinks on each pass. With low 50 and high 51 it tries 51;
      // rounding down would try 50 again and, when that fits, loop forever.
      quality_ = (low + high + 1) / 2;
      if (encode(image).size() <= bytes) low = quality_;
      else high = quality_ - 1;
    }
    // The last quality tried may have been too large, so the best one is put back. When no tried
    // quality fits, this is 1, whatever its size.
    quality_ = low;
  }

 private:
  tjhandle compressor_;
  tjhandle decompressor_;
  int quality_ = 75;
};

// OpenJPEG: a raw codestream, irreversible 9/7, one tile, one thread.
class OpenJpeg final : public BenchCodec {
 public:
  std::string name() const override { return "openjpeg"; }
  // Cuts the six decimals to_string writes rather than rounding: 8.000000 is shown as 8.0000.
  std::string setting() const override { return "rate " + std::to_string(rate_).substr(0, 6); }
  Bytes encode(const Image& image) override;
  Bytes decode(const Bytes& file, const Image& image) override;
  // The rate is a compression ratio; its rate control lands close below the
  // size it aims at, so a few tries settle it.
  void matchSize(const Image& image, std::size_t bytes) override {
    // One byte per pixel, so pixels over bytes is the ratio: 16,777,216 pixels into 1,000,000
    // bytes start at about 16.78.
    rate_ = static_cast<float>(image.pixels.size()) / static_cast<float>(bytes);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::size_t size = encode(image).size();
      if (size <= bytes) return;
      // Raises the ratio by the overshoot and 0.2% more, to land under the size and not just on
      // it. A file 5% too large multiplies the rate by about 1.052.
      rate_ *= static_cast<float>(size) / static_cast<float>(bytes) * 1.002f;
    }
  }

 private:
  float rate_ = 8.0f;
};

Bytes OpenJpeg::encode(const Image& image) {
  // An empty result is how J2kEncode reports failure here; it becomes an exception like the other
  // codecs' errors.
  Bytes file = J2kEncode(image, rate_);
  if (file.empty()) throw std::runtime_error("OpenJPEG could not encode");
  return file;
}

Bytes OpenJpeg::decode(const Bytes& file, const Image& image) {
  Bytes pixels = J2kDecode(file, image.width, image.height);
  if (pixels.empty()) throw std::runtime_error("OpenJPEG could not decode");
  return pixels;
}

}  // namespace

std::unique_ptr<BenchCodec> MakeOurCodec(const CompareOptions& options) {
  return std::make_unique<OurCodec>(options);
}

std::unique_ptr<BenchCodec> MakeTurboJpeg() { return std::make_unique<TurboJpeg>(); }

std::vector<std::unique_ptr<BenchCodec>> MakeCodecs(const CompareOptions& options) {
  std::vector<std::unique_ptr<BenchCodec>> codecs;
  codecs.push_back(MakeOurCodec(options));
  codecs.push_back(std::make_unique<OptimizingCodec>(options));
  codecs.push_back(MakeTurboJpeg());
  codecs.push_back(std::make_unique<OpenJpeg>());
  return codecs;
}

}  // namespace corvane::bench
