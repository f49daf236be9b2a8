#include "bitmap_calls.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include "arrays.h"
#include "failure.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"

namespace corvane::python {
namespace {

// str, bytes or any os.PathLike, as Python's own file functions take them.
std::string FsPath(const py::handle& path) {
  const py::object name = py::module_::import("os").attr("fsencode")(path);
  return name.cast<std::string>();
}

// An unopenable file is the system's fault, not the file's: OSError with its
// errno (FileNotFoundError, PermissionError, IsADirectoryError...).
[[noreturn]] void RaiseOpenError(int error, const py::handle& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

int OpenErrno(const std::string& path) {
  if (errno != 0) return errno;
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored) ? EISDIR : EIO;  // refused as a folder
}

void CheckBitmapSize(const ArrayPlane& plane) {
  if (plane.width == 0 || plane.height == 0)
    throw py::value_error("pixels must hold at least one pixel");
  if (plane.width > 0xFFFF || plane.height > 0xFFFF)
    throw py::value_error("a bitmap holds at most 65535 x 65535 pixels");
}

}  // namespace

py::array_t<std::uint8_t> ReadBmp(const py::object& path) {
  const std::string file = FsPath(path);
  PosixPlatform platform(kQuiet);  // owns the record's blocks: outlives them
  BMPIMGINFO record;
  DibReadResult read;
  int openError = 0;
  {
    py::gil_scoped_release released;
    errno = 0;
    const FileHandle fh = platform.openFile(file, FileMode::Read);
    if (fh == kNoFile) {
      openError = OpenErrno(file);
    } else {
      DibLoadState state;
      read = ReadDibBitmapInfo(platform, fh, record, state);
    }
  }
  if (openError != 0) RaiseOpenError(openError, path);
  if (!read) throw Failure(read.text());

  py::array_t<std::uint8_t> image = NewGrayArray(record.Height, record.Width);
  std::uint8_t* pixels = image.mutable_data();
  bool converted = false;
  {
    py::gil_scoped_release released;
    converted = GrayLevels(record, pixels);
    if (converted) FlipRows(pixels, record.Width, record.Height, record.Width);
  }
  if (!converted) throw Failure(CodecErrorText(CodecError::BadImage));
  return image;
}

void WriteBmp(const py::object& path, const py::object& pixels) {
  const std::string file = FsPath(path);
  const ArrayPlane plane = GrayArrayPlane(pixels, "pixels");
  CheckBitmapSize(plane);

  BmpSaveResult saved;
  {
    py::gil_scoped_release released;
    PosixPlatform platform(kQuiet);
    BMPIMGINFO record;
    const auto width = static_cast<std::uint16_t>(plane.width);
    const auto height = static_cast<std::uint16_t>(plane.height);
    if (!NewGrayBitmap(platform, width, height, 0, record)) throw std::bad_alloc();
    auto* rows = reinterpret_cast<std::uint8_t*>(record.hInfo.data()) + record.offBits;
    CopyBottomFirst(plane, rows, DibRowBytes(width, 8));  // padding stays zero
    saved = SaveDecompBMP(platform, std::string(), file, record);
  }
  if (!saved) throw Failure(saved.text());
}

}  // namespace corvane::python
