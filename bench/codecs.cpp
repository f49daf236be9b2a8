#include "bench/codecs.h"

#include <turbojpeg.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "codec/codec.h"
#include "codec/factor.h"
#include "codec/optimize.h"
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
    const CodecError error = DecompressBytes(platform_, file, decoded, kDefaultMaxPixels, codecOptions());
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    return std::move(decoded.pixels);
  }
  void matchSize(const Image&, std::size_t) override {}

 private:
  CodecOptions codecOptions() const { return {CodecEngine::Streamed, options_.threads}; }
  CompareOptions options_;
  PosixPlatform platform_{{false, false}};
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
    const CodecError error = DecompressBytes(platform_, file, decoded, kDefaultMaxPixels);
    if (error != CodecError::None) throw std::runtime_error(std::string(CodecErrorText(error)));
    return std::move(decoded.pixels);
  }
  void matchSize(const Image&, std::size_t) override {}

 private:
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
    if (tjDecompress2(decompressor_, file.data(), file.size(), pixels.data(), image.width,
                      image.width, image.height, TJPF_GRAY, 0) != 0)
      throw std::runtime_error(tjGetErrorStr2(decompressor_));
    return pixels;
  }
  // Size grows with quality: the highest quality at or under the size.
  void matchSize(const Image& image, std::size_t bytes) override {
    int low = 1, high = 100;
    while (low < high) {
      quality_ = (low + high + 1) / 2;
      if (encode(image).size() <= bytes) low = quality_;
      else high = quality_ - 1;
    }
    quality_ = low;
  }

 private:
  tjhandle compressor_;
  tjhandle decompressor_;
  int quality_ = 75;
};

// An OpenJPEG stream over a growing or a fixed memory buffer.
struct MemoryStream {
  Bytes* out = nullptr;
  const Bytes* in = nullptr;
  std::size_t position = 0;
};

OPJ_SIZE_T WriteToMemory(void* buffer, OPJ_SIZE_T size, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  Bytes& out = *stream.out;
  if (out.size() < stream.position + size) out.resize(stream.position + size);
  std::memcpy(out.data() + stream.position, buffer, size);
  stream.position += size;
  return size;
}

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T size, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  const std::size_t left = stream.in->size() - stream.position;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(size, left);
  std::memcpy(buffer, stream.in->data() + stream.position, n);
  stream.position += n;
  return n;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T offset, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  stream.position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(stream.position) + offset);
  return offset;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* user) {
  static_cast<MemoryStream*>(user)->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

opj_stream_t* OpenStream(MemoryStream& memory, bool input) {
  opj_stream_t* stream = opj_stream_default_create(input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  if (input) {
    opj_stream_set_read_function(stream, ReadFromMemory);
    opj_stream_set_user_data_length(stream, memory.in->size());
  } else {
    opj_stream_set_write_function(stream, WriteToMemory);
  }
  opj_stream_set_skip_function(stream, SkipInMemory);
  opj_stream_set_seek_function(stream, SeekInMemory);
  return stream;
}

// OpenJPEG: a raw codestream, irreversible 9/7, one tile, one thread.
class OpenJpeg final : public BenchCodec {
 public:
  std::string name() const override { return "openjpeg"; }
  std::string setting() const override { return "rate " + std::to_string(rate_).substr(0, 6); }
  Bytes encode(const Image& image) override;
  Bytes decode(const Bytes& file, const Image& image) override;
  // The rate is a compression ratio; its rate control lands close below the
  // size it aims at, so a few tries settle it.
  void matchSize(const Image& image, std::size_t bytes) override {
    rate_ = static_cast<float>(image.pixels.size()) / static_cast<float>(bytes);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::size_t size = encode(image).size();
      if (size <= bytes) return;
      rate_ *= static_cast<float>(size) / static_cast<float>(bytes) * 1.002f;
    }
  }

 private:
  float rate_ = 8.0f;
};

Bytes OpenJpeg::encode(const Image& image) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.irreversible = 1;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = rate_;
  parameters.cp_disto_alloc = 1;
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = image.width;
  component.h = image.height;
  component.prec = 8;
  opj_image_t* picture = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  picture->x1 = image.width;
  picture->y1 = image.height;
  std::copy(image.pixels.begin(), image.pixels.end(), picture->comps[0].data);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &parameters, picture);
  opj_codec_set_threads(codec, 1);
  Bytes file;
  MemoryStream memory{&file, nullptr, 0};
  opj_stream_t* stream = OpenStream(memory, false);
  const bool done = opj_start_compress(codec, picture, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(picture);
  if (!done) throw std::runtime_error("OpenJPEG could not encode");
  file.resize(memory.position);
  return file;
}

Bytes OpenJpeg::decode(const Bytes& file, const Image& image) {
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_setup_decoder(codec, &parameters);
  opj_codec_set_threads(codec, 1);
  MemoryStream memory{nullptr, &file, 0};
  opj_stream_t* stream = OpenStream(memory, true);
  opj_image_t* picture = nullptr;
  const bool done = opj_read_header(stream, codec, &picture) &&
                    opj_decode(codec, stream, picture) && opj_end_decompress(codec, stream);
  Bytes pixels(std::size_t{image.width} * image.height);
  if (done) {
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(std::clamp(picture->comps[0].data[i], 0, 255));
  }
  opj_image_destroy(picture);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (!done) throw std::runtime_error("OpenJPEG could not decode");
  return pixels;
}

}  // namespace

std::vector<std::unique_ptr<BenchCodec>> MakeCodecs(const CompareOptions& options) {
  std::vector<std::unique_ptr<BenchCodec>> codecs;
  codecs.push_back(std::make_unique<OurCodec>(options));
  codecs.push_back(std::make_unique<OptimizingCodec>(options));
  codecs.push_back(std::make_unique<TurboJpeg>());
  codecs.push_back(std::make_unique<OpenJpeg>());
  return codecs;
}

}  // namespace corvane::bench
