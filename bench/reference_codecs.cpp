#include "bench/reference_codecs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <openjpeg.h>

namespace corvane::bench {
namespace {

std::vector<std::uint8_t> JpegDecode(const unsigned char* data, unsigned long size) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> pixels(std::size_t{cinfo.output_width} * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

struct MemoryStream {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
};

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->bytes.size() < s->pos + size) s->bytes.resize(s->pos + size);
  std::memcpy(s->bytes.data() + s->pos, buffer, size);
  s->pos += size;
  return size;
}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->pos >= s->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min(size, s->bytes.size() - s->pos);
  std::memcpy(buffer, s->bytes.data() + s->pos, n);
  s->pos += n;
  return n;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  s->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->pos) + n);
  return n;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T n, void* user) {
  static_cast<MemoryStream*>(user)->pos = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}

opj_stream_t* OpenStream(MemoryStream& memory, bool input) {
  opj_stream_t* stream = opj_stream_default_create(input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, memory.bytes.size());
  if (input) opj_stream_set_read_function(stream, StreamRead);
  else opj_stream_set_write_function(stream, StreamWrite);
  opj_stream_set_skip_function(stream, StreamSkip);
  opj_stream_set_seek_function(stream, StreamSeek);
  return stream;
}

std::vector<std::uint8_t> J2kEncode(const Image& image, double ratio) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.irreversible = 1;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = static_cast<float>(ratio);
  parameters.cp_disto_alloc = 1;
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = image.width;
  component.h = image.height;
  component.prec = 8;
  opj_image_t* picture = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  picture->x1 = image.width;
  picture->y1 = image.height;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) picture->comps[0].data[i] = image.pixels[i];
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  MemoryStream memory;
  opj_stream_t* stream = OpenStream(memory, false);
  const bool ok = opj_setup_encoder(codec, &parameters, picture) &&
                  opj_start_compress(codec, picture, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(picture);
  return ok ? memory.bytes : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> J2kDecode(const std::vector<std::uint8_t>& codestream) {
  MemoryStream memory{codestream, 0};
  opj_stream_t* stream = OpenStream(memory, true);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* picture = nullptr;
  std::vector<std::uint8_t> pixels;
  if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &picture) &&
      opj_decode(codec, stream, picture) && opj_end_decompress(codec, stream)) {
    const std::size_t n = std::size_t{picture->comps[0].w} * picture->comps[0].h;
    pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int v = picture->comps[0].data[i];
      pixels[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  if (picture != nullptr) opj_image_destroy(picture);
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return pixels;
}

}  // namespace

Coded JpegAt(const Image& image, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(image.pixels.data()) +
                   std::size_t{cinfo.next_scanline} * image.width;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Coded coded{size, JpegDecode(out, size)};
  std::free(out);
  return coded;
}

Coded Jpeg2000Under(const Image& image, std::size_t maxBytes) {
  const double raw = double(image.pixels.size());
  double ratio = raw / double(maxBytes);
  std::vector<std::uint8_t> codestream;
  for (int attempt = 0; attempt < 12; ++attempt) {
    codestream = J2kEncode(image, ratio);
    if (codestream.empty() || codestream.size() <= maxBytes) break;
    ratio *= double(codestream.size()) / double(maxBytes) * 1.002;
  }
  if (codestream.empty() || codestream.size() > maxBytes) return {};
  return {codestream.size(), J2kDecode(codestream)};
}

}  // namespace corvane::bench
