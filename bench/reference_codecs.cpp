/*
 * Codes a gray image in memory with libjpeg or OpenJPEG and decodes the result at once, so callers
 * get the size and the pixels to score together. JPEG is steered by quality, JPEG 2000 by a size
 * limit that it approaches through repeated encoding.
 */
#include "bench/reference_codecs.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>

#include "bench/openjpeg_coding.h"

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
  // The output size is valid only after jpeg_start_decompress. One byte per pixel suffices because
  // JpegAt writes gray files.
  std::vector<std::uint8_t> pixels(std::size_t{cinfo.output_width} * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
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
  // Needs the component count and colour space set above, and resets the other parameters, so
  // quality and Huffman optimisation must follow it.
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
  // jpeg_mem_dest allocated this buffer with malloc, given a null pointer, and leaves freeing it
  // to the caller.
  std::free(out);
  return coded;
}

Coded Jpeg2000Under(const Image& image, std::size_t maxBytes) {
  const double raw = double(image.pixels.size());
  double ratio = raw / double(maxBytes);
  std::vector<std::uint8_t> codestream;
  for (int attempt = 0; attempt < 12; ++attempt) {
    codestream = J2kEncode(image, static_cast<float>(ratio));
    if (codestream.empty() || codestream.size() <= maxBytes) break;
    // Raises the ratio by the overshoot plus 0.2 percent: 10500 bytes against a limit of 10000
    // turns a ratio of 10 into 10.521.
    ratio *= double(codestream.size()) / double(maxBytes) * 1.002;
  }
  if (codestream.empty() || codestream.size() > maxBytes) return {};
  return {codestream.size(), J2kDecode(codestream, image.width, image.height)};
}

}  // namespace corvane::bench
