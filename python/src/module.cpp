// The extension behind the `corvane` package. The package's __init__.py
// re-exports what is defined here; see it for the overview.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bitmap_calls.h"
#include "codec/codec.h"
#include "codec/factor.h"
#include "codec_calls.h"
#include "failure.h"

namespace py = pybind11;
using namespace corvane;
using namespace corvane::python;

namespace {

constexpr const char* kCompressDoc = R"doc(Compress a gray image into the bytes of a compressed (.WAV) file.

pixels: a 2-D numpy.uint8 array, rows top to bottom, at least 130 x 130
    and at most 65535 x 65535 pixels (2**28 pixels in all). Any strides are
    accepted; a view whose rows run upwards in memory is read in place.
rate: the compression factor, 1 to 100 (15 by default); the larger, the
    smaller and coarser the result.
optimize: choose the quantizers and bins for the best picture in a file no
    larger than the factor's usual one (slower). The result is a plain file
    that every decoder reads.

Returns exactly the bytes the desktop program and the command-line tool write
for the same image and factor (with optimize, those of `corvane-cli compress
--optimize`). Raises TypeError for a wrong type or dtype,
ValueError for a wrong shape or rate, corvane.Error when the codec refuses.)doc";

constexpr const char* kDecompressDoc = R"doc(Decompress the bytes of a compressed file into a gray image.

data: any contiguous bytes-like object holding a whole file.
max_pixels: refuse files claiming more pixels than this before taking memory.

Returns a C-ordered 2-D numpy.uint8 array, top row first. Raises
corvane.Error with the reason for data that is not a compressed file, is cut
short or damaged.)doc";

constexpr const char* kInfoDoc = R"doc(Describe a compressed file, decoding it to check it is sound.

Returns a dict: width, height (pixels), file_size (bytes), coded_bytes (the
coded data of the three block groups, without the 1810 bytes of header and
tables), group_lengths (the three groups' coded bytes), ratio (pixels over
coded bytes, rounded, as the desktop's status panel shows it) and bpp (bits
of the whole file per pixel). Raises corvane.Error as decompress() does.)doc";

constexpr const char* kReadBmpDoc = R"doc(Read a bitmap (.BMP) file as the gray levels the codec codes.

Any depth the program reads (1 to 32 bits, palettes, bit fields, top-down
rows) becomes 8-bit gray levels, (299 R + 587 G + 114 B + 500) / 1000.
Returns a 2-D numpy.uint8 array, top row first. Raises OSError when the file
cannot be opened and corvane.Error when it is not a bitmap this program
reads.)doc";

constexpr const char* kWriteBmpDoc = R"doc(Write a 2-D numpy.uint8 array (top row first) as an 8-bit gray bitmap.

The file gets a 256-level gray palette, rows padded to 4 bytes, and replaces
`path` only once it is complete: a failed or interrupted write leaves any
existing file as it was. Raises corvane.Error when it cannot be written.)doc";

constexpr const char* kPsnrDoc = R"doc(Peak signal-to-noise ratio of two gray images of the same shape, in dB.

Returns inf for identical images.)doc";

}  // namespace

PYBIND11_MODULE(_corvane, m) {
  m.doc() = "The Corvane codec over numpy arrays (see the corvane package).";
  py::register_exception<Failure>(m, "Error", PyExc_ValueError);

  m.attr("MIN_RATE") = kMinRate;
  m.attr("MAX_RATE") = kMaxRate;
  m.attr("DEFAULT_RATE") = kStartRate;
  m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;

  m.def("compress", &Compress, py::arg("pixels"), py::arg("rate") = int{kStartRate},
        py::kw_only(), py::arg("optimize") = false, kCompressDoc);
  m.def("decompress", &Decompress, py::arg("data"), py::kw_only(),
        py::arg("max_pixels") = kDefaultMaxPixels, kDecompressDoc);
  m.def("info", &Info, py::arg("data"), py::kw_only(), py::arg("max_pixels") = kDefaultMaxPixels,
        kInfoDoc);
  m.def("read_bmp", &ReadBmp, py::arg("path"), kReadBmpDoc);
  m.def("write_bmp", &WriteBmp, py::arg("path"), py::arg("pixels"), kWriteBmpDoc);
  m.def("psnr", &Psnr, py::arg("a"), py::arg("b"), kPsnrDoc);
}
