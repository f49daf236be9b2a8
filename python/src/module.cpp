// The extension behind the `corvane` package. The package's __init__.py
// re-exports what is defined here; see it for the overview.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bitmap_calls.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "codec_calls.h"
#include "failure.h"
#include "file_calls.h"
#include "shape_calls.h"

namespace py = pybind11;
using namespace corvane;
using namespace corvane::python;

namespace {

// The limits and the default of 15 are plain text here, so a change to kMinRate, kMaxRate or
// CompressSettings::rate has to be carried over by hand. The raw string ends only at its closing
// delimiter, so quotes and parentheses need no escaping.
constexpr const char* kCompressDoc = R"doc(Compress a gray image into the bytes of a compressed (.WAV) file.

pixels: a 2-D numpy.uint8 array, rows top to bottom, at least 130 x 130
    and at most 65535 x 65535 pixels (max_pixels in all). Any strides are
    accepted; a view whose rows run upwards in memory is read in place.
rate: the compression factor, 1 to 100 (15 when neither it nor a size is
    given); the larger, the smaller and coarser the result.
optimize: choose the quantizers and bins for the best picture in a file no
    larger than the factor's usual one (slower). The result is a plain file
    that every decoder reads.
size, bpp: instead of a factor, the largest file wanted, in bytes or in bits
    per pixel; the file is as close to it as the image allows, never larger.
    A size below the smallest file the image makes raises corvane.Error.
max_pixels: refuse larger images before taking memory for them.

Returns exactly the bytes `corvane-cli compress` writes for the same image
and options. Raises TypeError for a wrong type or dtype, ValueError for a
wrong shape or an argument out of range, MemoryError when memory runs out,
corvane.Error when the codec refuses.)doc";

constexpr const char* kDecompressDoc = R"doc(Decompress the bytes of a compressed file into a gray image.

data: any contiguous bytes-like object holding a whole file.
max_pixels: refuse files claiming more pixels than this before taking memory.

Returns a C-ordered 2-D numpy.uint8 array, top row first. Raises
corvane.Error with the reason for data that is not a compressed file, is cut
short or damaged.)doc";

// By these definitions a 512 x 512 image (262144 pixels) in a file of 19286 bytes has 19286 - 1810
// = 17476 coded bytes, a ratio of 15 and about 0.589 bpp. The ratio leaves out the header and
// tables while bpp counts them, so one cannot be derived from the other by the pixel depth alone.
constexpr const char* kInfoDoc = R"doc(Describe a compressed file, decoding it to check it is sound.

Returns a dict: width, height (pixels), file_size (bytes), coded_bytes (the
coded data of the three block groups, without the 1810 bytes of header and
tables), group_lengths (the three groups' coded bytes), ratio (pixels over
coded bytes, rounded, as the desktop's status panel shows it) and bpp (bits
of the whole file per pixel). Raises corvane.Error as decompress() does.)doc";

// The weights add up to 1000, so equal R, G and B keep their level, and the 500 rounds to the
// nearest: pure red gives (76245 + 500) / 1000 = 76, white (255000 + 500) / 1000 = 255.
constexpr const char* kDecodeBmpDoc = R"doc(The gray levels of the bytes of a bitmap (.BMP) file.

Any depth the program reads (1 to 32 bits, palettes, bit fields, top-down
rows) becomes 8-bit gray levels, (299 R + 587 G + 114 B + 500) / 1000.
Returns a 2-D numpy.uint8 array, top row first. Raises corvane.Error when the
bytes are not a bitmap this program reads.)doc";

// With this padding a row of 130 pixels takes 132 bytes, while a row of 132 needs no padding.
constexpr const char* kEncodeBmpDoc = R"doc(The bytes of an 8-bit gray bitmap file holding a 2-D numpy.uint8 array.

The file has a 256-level gray palette and rows padded to 4 bytes, the bytes
the desktop program saves for a decompressed image.)doc";

// Identical images have no error to divide by, hence inf.
constexpr const char* kPsnrDoc = R"doc(Peak signal-to-noise ratio of two gray images of the same shape, in dB.

Returns inf for identical images.)doc";

}  // namespace

// The name must match that of the built extension, because Python looks for the init function
// PyInit__corvane when importing it.
PYBIND11_MODULE(_corvane, m) {
  m.doc() = "The Corvane codec over numpy arrays (see the corvane package).";
  // Without this registration pybind11 would turn a Failure, being a std::runtime_error, into a
  // RuntimeError. With it, callers can catch either corvane.Error or ValueError.
  py::register_exception<Failure>(m, "Error", PyExc_ValueError);

  m.attr("__version__") = CORVANE_VERSION;
  m.attr("MIN_RATE") = kMinRate;
  m.attr("MAX_RATE") = kMaxRate;
  m.attr("DEFAULT_RATE") = kStartRate;
  m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;

  // None as the default keeps a rate left out distinct from an explicit 15.
  const py::object none = py::none();
  const py::object defaultLimit = py::int_(kDefaultMaxPixels);
  // `rate` stands before kw_only, so compress(pixels, 20) works while compress(pixels, 20, True)
  // is a TypeError. The bound function takes plain objects, so a wrong type gets past pybind11 and
  // is left to the function's own checks.
  m.def("compress", &Compress, py::arg("pixels"), py::arg("rate") = none, py::kw_only(),
        py::arg("optimize") = false, py::arg("size") = none, py::arg("bpp") = none,
        py::arg("max_pixels") = defaultLimit, kCompressDoc);
  m.def("decompress", &Decompress, py::arg("data"), py::kw_only(),
        py::arg("max_pixels") = defaultLimit, kDecompressDoc);
  m.def("info", &Info, py::arg("data"), py::kw_only(), py::arg("max_pixels") = defaultLimit,
        kInfoDoc);
  m.def("decode_bmp", &DecodeBmp, py::arg("data"), py::kw_only(),
        py::arg("max_pixels") = defaultLimit, kDecodeBmpDoc);
  m.def("encode_bmp", &EncodeBmp, py::arg("pixels"), kEncodeBmpDoc);
  m.def("psnr", &Psnr, py::arg("a"), py::arg("b"), kPsnrDoc);

  // Paths only; the package's read_bmp and write_bmp take file objects too.
  m.def("_read_bmp_path", &ReadBmp, py::arg("path"), py::kw_only(),
        py::arg("max_pixels") = defaultLimit);
  // Replaces an existing file by default, unlike _convert_files and _write_file below, where the
  // caller has to ask for it.
  m.def("_write_bmp_path", &WriteBmp, py::arg("path"), py::arg("pixels"), py::kw_only(),
        py::arg("overwrite") = true);
  // The size of an image from the first _SHAPE_HEAD_BYTES of its file.
  m.attr("_SHAPE_HEAD_BYTES") = kShapeHeadBytes;
  m.def("_image_shape", &ImageShape, py::arg("head"), py::kw_only(),
        py::arg("max_pixels") = defaultLimit);
  // The batch's conversions of local files, and its check of compress()'s
  // settings before it sends them to workers.
  m.def("_check_compress_settings", &CheckCompressSettings, py::kw_only(),
        py::arg("rate") = none, py::arg("optimize") = false, py::arg("size") = none,
        py::arg("bpp") = none, py::arg("max_pixels") = defaultLimit);
  // `mode`, `sources` and `targets` have C++ types, so pybind11 itself rejects a wrong type for
  // them; the other arguments reach ConversionOf as plain objects.
  m.def("_convert_files", &ConvertFiles, py::arg("mode"), py::arg("sources"), py::arg("targets"),
        py::kw_only(), py::arg("rate") = none, py::arg("optimize") = false,
        py::arg("size") = none, py::arg("bpp") = none, py::arg("max_pixels") = defaultLimit,
        py::arg("overwrite") = false);
  m.def("_write_file", &WriteFile, py::arg("path"), py::arg("data"), py::kw_only(),
        py::arg("overwrite") = false);
}
