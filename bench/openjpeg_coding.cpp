/*
 * Runs OpenJPEG's encoder and decoder over byte vectors, through stream callbacks instead of
 * files. J2kEncode and J2kDecode each put a MemoryStream on the stack, and OpenStream hands its
 * address to OpenJPEG, whose callbacks then share its `position`. The vector and the MemoryStream
 * must therefore outlive the stream. Both functions chain the library's steps with &&, so the
 * first failure skips the rest; they release the library's objects either way and report failure
 * as an empty vector.
 */
#include "bench/openjpeg_coding.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace corvane::bench {
namespace {

// An OpenJPEG stream over a growing or a fixed memory buffer.
struct MemoryStream {
  std::vector<std::uint8_t>* out = nullptr;
  const std::vector<std::uint8_t>* in = nullptr;
  std::size_t position = 0;
};

OPJ_SIZE_T WriteToMemory(void* buffer, OPJ_SIZE_T size, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  std::vector<std::uint8_t>& out = *stream.out;
  // The vector grows only when the write passes its end, so a write after a seek back overwrites
  // bytes already there and keeps what follows.
  if (out.size() < stream.position + size) out.resize(stream.position + size);
  std::memcpy(out.data() + stream.position, buffer, size);
  stream.position += size;
  return size;
}

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T size, void* user) {
  auto& stream = *static_cast<MemoryStream*>(user);
  const std::size_t left = stream.in->size() - stream.position;
  // OpenJPEG takes -1, not 0, as the end of the data. With 10 bytes left, a request for 64 returns
  // 10 and the next one -1.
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

}  // namespace

std::vector<std::uint8_t> J2kEncode(const Image& image, float ratio) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.irreversible = 1;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = ratio;
  // Makes the encoder allocate by the rate in tcp_rates[0]: a ratio of 10 on 1000 x 1000 pixels of
  // 8 bits aims at about 100,000 bytes.
  parameters.cp_disto_alloc = 1;
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = image.width;
  component.h = image.height;
  component.prec = 8;
  opj_image_t* picture = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  // opj_image_create sets up the component but not the image area, which would stay empty without
  // these two.
  picture->x1 = image.width;
  picture->y1 = image.height;
  std::copy(image.pixels.begin(), image.pixels.end(), picture->comps[0].data);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  std::vector<std::uint8_t> file;
  MemoryStream memory{&file, nullptr, 0};
  opj_stream_t* stream = OpenStream(memory, false);
  // The comma expression drops the result of opj_codec_set_threads, so a refusal there does not
  // count as a failure.
  const bool done = opj_setup_encoder(codec, &parameters, picture) &&
                    (opj_codec_set_threads(codec, 1), true) &&
                    opj_start_compress(codec, picture, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(picture);
  if (!done) return {};
  file.resize(memory.position);
  return file;
}

std::vector<std::uint8_t> J2kDecode(const std::vector<std::uint8_t>& codestream,
                                    std::uint32_t width, std::uint32_t height) {
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  MemoryStream memory{nullptr, &codestream, 0};
  opj_stream_t* stream = OpenStream(memory, true);
  opj_image_t* picture = nullptr;
  const bool done = opj_setup_decoder(codec, &parameters) &&
                    (opj_codec_set_threads(codec, 1), true) &&
                    opj_read_header(stream, codec, &picture) &&
                    opj_decode(codec, stream, picture) && opj_end_decompress(codec, stream) &&
                    picture->comps[0].w == width && picture->comps[0].h == height;
  std::vector<std::uint8_t> pixels;
  if (done) {
    pixels.resize(std::size_t{width} * height);
    // The lossy transform can overshoot the 8-bit range: a sample of 258 becomes 255 and one of -3
    // becomes 0, where a bare cast would wrap them to 2 and 253.
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(std::clamp(picture->comps[0].data[i], 0, 255));
  }
  if (picture != nullptr) opj_image_destroy(picture);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return pixels;
}

}  // namespace corvane::bench
