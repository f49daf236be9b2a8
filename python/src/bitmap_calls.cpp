/*
 * Loads bitmaps from a path or from bytes into a BMPIMGINFO record and turns that into a numpy
 * array; the other way, it builds a record from an array and saves it. Arguments are checked first
 * with the GIL held, the loading, converting and file writing run with it released, and failures
 * leave those blocks as plain values to be raised afterwards. EncodeBmp and WriteBmp share the
 * steps up to the finished header and body, so both put out the same bytes.
 */
#include "bitmap_calls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "arguments.h"
#include "arrays.h"
#include "byte_buffer.h"
#include "failure.h"
#include "module_platform.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "memory_file.h"
#include "output_file.h"

namespace corvane::python {
namespace {

// Must run straight after the failed open, before another call can change errno. Zero means that
// the open was refused without a system error; a folder then gives EISDIR, and EIO stands for the
// rest. The error_code overload keeps is_directory from throwing.
int OpenErrno(const std::string& path) {
  if (errno != 0) return errno;
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored) ? EISDIR : EIO;  // refused as a folder
}

// The gray levels of a loaded bitmap as a new array, top row first.
py::array_t<std::uint8_t> GrayArray(const BMPIMGINFO& record) {
  py::array_t<std::uint8_t> image = NewGrayArray(record.Height, record.Width);
  // Fetched while the GIL is held, so that the block below handles a bare pointer and no Python
  // object.
  std::uint8_t* pixels = image.mutable_data();
  bool converted = false;
  {
    py::gil_scoped_release released;
    converted = GrayLevels(record, pixels);
    // The levels arrive bottom row first and packed without padding, so the width is also the
    // stride of the flip.
    if (converted) FlipRows(pixels, record.Width, record.Height, record.Width);
  }
  ThrowIfFailed(converted ? CodecError::None : CodecError::BadImage);
  return image;
}

// A 2-D uint8 array as an 8-bit gray bitmap, ready to be written out.
void GrayBitmapOf(const ArrayPlane& plane, Platform& platform, BMPIMGINFO& record) {
  if (plane.width == 0 || plane.height == 0)
    throw py::value_error("pixels must hold at least one pixel");
  // Must come before the casts below, which would turn a width of 65537 into 1. The plane's
  // extents are capped rather than wrapped, so larger arrays are caught here too.
  if (plane.width > 0xFFFF || plane.height > 0xFFFF)
    throw py::value_error("a bitmap holds at most 65535 x 65535 pixels");
  const auto width = static_cast<std::uint16_t>(plane.width);
  const auto height = static_cast<std::uint16_t>(plane.height);
  bool made = false;
  {
    py::gil_scoped_release released;
    made = NewGrayBitmap(platform, width, height, 0, record);
    if (made) {
      // The rows start offBits into the block. Bitmap rows are padded to a multiple of 4 bytes, so
      // a width of 5 takes 8, and the copy needs that stride rather than the width.
      auto* rows = record.hInfo.as<std::uint8_t>() + record.offBits;
      CopyBottomFirst(plane, rows, DibRowBytes(width, 8));  // padding stays zero
    }
  }
  // Thrown once the GIL is back; pybind11 turns it into a MemoryError.
  if (!made) throw std::bad_alloc();
}

BitmapFile FileOf(const BMPIMGINFO& record) {
  BitmapFile file = BitmapFileOf(record);
  // A result is made up here only for its text(), so that the message is worded as that of a
  // failed save.
  if (file.fault != BmpSaveFault::None) throw Failure(BmpSaveResult{file.fault, {}}.text());
  return file;
}

}  // namespace

BitmapLoad LoadBitmapFile(Platform& platform, const std::string& path, std::uint64_t maxPixels,
                          BMPIMGINFO& record) {
  BitmapLoad load;
  // Calls that succeed need not reset errno, so a value left from earlier would be taken by
  // OpenErrno for the reason of this failure.
  errno = 0;
  const FileHandle fh = platform.openFile(path, FileMode::Read);
  if (fh == kNoFile) {
    load.openError = OpenErrno(path);
    return load;
  }
  DibLoadState state;
  load.read = ReadDibBitmapInfo(platform, fh, record, state, maxPixels);
  return load;
}

void ThrowIfFailed(const BitmapLoad& load, const py::handle& path) {
  // Looked at first, because `read` was never filled in when the file did not open.
  if (load.openError != 0) RaiseOSError(load.openError, std::strerror(load.openError), path);
  ThrowIfFailed(load.read);
}

bool GrayViewOf(const BMPIMGINFO& record, std::vector<std::uint8_t>& converted,
                GrayImageView& view) {
  // The view only borrows its pixels, here from the record and below from `converted`, so both
  // must outlive it.
  if (const auto plane = GrayLevelsInPlace(record)) {
    view = {plane->pixels, plane->stride, plane->width, plane->height};
    return true;
  }
  // The product is made in size_t, since 65535 x 65535 is 4294836225, past a 32-bit int.
  converted.resize(std::size_t{record.Width} * record.Height);
  if (!GrayLevels(record, converted.data())) return false;
  view = {converted.data(), record.Width, record.Width, record.Height};
  return true;
}

py::array_t<std::uint8_t> ReadBmp(const py::object& path, const py::object& maxPixels) {
  const std::string file = PathArgument(path, "path");
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  ModulePlatform platform;  // owns the record's blocks: outlives them
  BMPIMGINFO record;
  BitmapLoad load;
  {
    py::gil_scoped_release released;
    load = LoadBitmapFile(platform, file, limit, record);
  }
  ThrowIfFailed(load, path);
  return GrayArray(record);
}

py::array_t<std::uint8_t> DecodeBmp(const py::object& data, const py::object& maxPixels) {
  // Declared first and so let go last, after the platform that was given its bytes.
  const ByteBuffer buffer(data, "data");
  const std::uint64_t limit = MaxPixelsArgument(maxPixels);
  MemoryFilePlatform platform(buffer.bytes());
  BMPIMGINFO record;
  DibReadResult read;
  {
    py::gil_scoped_release released;
    DibLoadState state;
    read = ReadDibBitmapInfo(platform, platform.openBytes(), record, state, limit);
  }
  ThrowIfFailed(read);
  return GrayArray(record);
}

py::bytes EncodeBmp(const py::object& pixels) {
  const ArrayPlane plane = GrayArrayPlane(pixels, "pixels");
  ModulePlatform platform;
  BMPIMGINFO record;
  GrayBitmapOf(plane, platform, record);
  const BitmapFile bitmap = FileOf(record);
  // A null source makes a bytes object of this size with its contents unset, which the two copies
  // below fill completely. Writing into it is allowed only because no other code has seen it yet.
  py::bytes file(nullptr, bitmap.size());
  char* out = PyBytes_AS_STRING(file.ptr());
  std::memcpy(out, bitmap.header.data(), bitmap.header.size());
  std::memcpy(out + bitmap.header.size(), bitmap.body.data(), bitmap.body.size());
  return file;
}

void WriteBmp(const py::object& path, const py::object& pixels, const py::object& overwrite) {
  const std::string file = PathArgument(path, "path");
  const ArrayPlane plane = GrayArrayPlane(pixels, "pixels");
  const bool replace = FlagArgument(overwrite, "overwrite");
  ModulePlatform platform;
  BMPIMGINFO record;
  GrayBitmapOf(plane, platform, record);
  const BitmapFile bitmap = FileOf(record);
  WriteFailure failure;
  {
    py::gil_scoped_release released;
    // Header and body go as two pieces, so no joined copy of the image is needed.
    failure = WriteWholeFile(file, replace, {bitmap.header, bitmap.body});
  }
  if (failure) RaiseWriteFailure(failure, path);
}

}  // namespace corvane::python
