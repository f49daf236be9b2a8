/*
 * Reads gray images from three file formats, builds the fingerprint mosaic and writes images back
 * as a bitmap or PGM. ReadImageFile picks a private reader by the first two bytes, and each reader
 * returns either an Image with packed rows or an empty optional with the error text set. The
 * mosaic takes its prints through the bitmap reader in sorted path order, so the same folder and
 * side give the same image.
 */
#include "bench/images.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "codec/codec.h"
#include "imagefile/dib.h"
#include "imagefile/gray.h"
#include "imagefile/save_bmp.h"
#include "platform/posix_platform.h"

namespace corvane::bench {
namespace {

std::optional<Image> ReadBitmap(const std::string& path, std::string& error) {
  PosixPlatform platform({false, false});
  BMPIMGINFO record;
  DibLoadState state;
  const DibReadResult read =
      ReadDibBitmapInfo(platform, platform.openFile(path, FileMode::Read), record, state);
  if (!read) {
    error = read.text();
    return std::nullopt;
  }
  Image image{record.Width, record.Height,
              std::vector<std::uint8_t>(std::size_t{record.Width} * record.Height)};
  if (!GrayLevels(record, image.pixels.data())) {
    error = "the bitmap has no gray levels to read";
    return std::nullopt;
  }
  return image;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, which ReadImageFile reports as
  // unreadable.
  return {std::istreambuf_iterator<char>(in), {}};
}

// "P5", width, height, maximum 255, one white space, then the rows.
std::optional<Image> ReadPgm(const std::vector<std::uint8_t>& bytes, std::string& error) {
  // Parses at most the first 256 bytes, which saves copying the whole image into a string. A
  // comment between the numbers makes the extraction fail, and the file is rejected.
  std::istringstream header(
      std::string(bytes.begin(), bytes.begin() + std::min<std::ptrdiff_t>(std::ssize(bytes), 256)));
  std::string magic;
  unsigned width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  // The 1 skips the single white space after the maximum. For "P5\n4 2\n255\n" tellg is 10 and the
  // pixels start at 11. On a failed stream tellg is -1, but the !header test comes before start is
  // used.
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  const std::size_t count = std::size_t{width} * height;
  // The dimension limits are tested before start + count, so a huge header value cannot make that
  // sum wrap. Bytes after the last row are ignored.
  if (!header || maximum != 255 || width > 0xFFFF || height > 0xFFFF || bytes.size() < start + count) {
    error = "not an 8-bit binary PGM";
    return std::nullopt;
  }
  Image image{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), {}};
  image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
  return image;
}

std::optional<Image> ReadCompressed(const std::vector<std::uint8_t>& bytes, std::string& error) {
  PosixPlatform platform({false, false});
  GrayImage decoded;
  if (const CodecError e = DecompressBytes(platform, bytes, decoded); e != CodecError::None) {
    error = std::string(CodecErrorText(e));
    return std::nullopt;
  }
  return Image{decoded.width, decoded.height, std::move(decoded.pixels)};
}

}  // namespace

std::vector<NamedImage> FingerprintPrints(const std::string& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".bmp") paths.push_back(entry.path());
  // The directory iterator's order is unspecified; sorting keeps the mosaic the same from machine
  // to machine.
  std::sort(paths.begin(), paths.end());
  std::vector<NamedImage> prints;
  std::string error;
  // A bitmap that cannot be read is skipped and its error text dropped.
  for (const std::filesystem::path& path : paths)
    if (auto print = ReadBitmap(path.string(), error))
      prints.push_back({path.stem().string(), std::move(*print)});
  return prints;
}

std::string DefaultFingerprintFolder() { return CORVANE_FINGERPRINTS; }

std::optional<Image> FingerprintMosaic(const std::string& folder, std::uint16_t side) {
  std::vector<Image> prints;
  for (NamedImage& print : FingerprintPrints(folder)) prints.push_back(std::move(print.image));
  if (prints.empty()) return std::nullopt;
  // The smallest width and smallest height are found separately and may come from different
  // prints, so a cell fits inside each print.
  std::size_t cellWidth = SIZE_MAX, cellHeight = SIZE_MAX;
  for (const Image& print : prints) {
    cellWidth = std::min<std::size_t>(cellWidth, print.width);
    cellHeight = std::min<std::size_t>(cellHeight, print.height);
  }
  // Rounds up, so a last, partly visible column is counted: side 4096 with cells 300 wide gives
  // 14.
  const std::size_t columns = (side + cellWidth - 1) / cellWidth;
  Image mosaic{side, side, std::vector<std::uint8_t>(std::size_t{side} * side)};
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      // Cells are numbered row by row, and the modulo below starts the prints over when they run
      // out. With 14 columns, cells 300 x 400 and 10 prints, x 650 and y 400 fall in cell 16,
      // which shows print 6.
      const std::size_t cell = (y / cellHeight) * columns + x / cellWidth;
      const Image& print = prints[cell % prints.size()];
      // Half the surplus is cut from each side: a print 320 wide in a cell of 300 starts at 10, so
      // x 650 reads column 60.
      const std::size_t px = (print.width - cellWidth) / 2 + x % cellWidth;
      const std::size_t py = (print.height - cellHeight) / 2 + y % cellHeight;
      mosaic.pixels[y * side + x] = print.pixels[py * print.width + px];
    }
  }
  return mosaic;
}

bool WriteBitmapFile(const Image& image, const std::string& path) {
  PosixPlatform platform;
  BMPIMGINFO record;
  if (!NewGrayBitmap(platform, image.width, image.height, 0, record)) return false;
  auto* rows = reinterpret_cast<std::uint8_t*>(record.hInfo.data()) + record.offBits;
  // Bitmap rows are padded to a multiple of four bytes, 5 pixels taking 8, so the packed rows are
  // copied one at a time.
  const std::size_t stride = DibRowBytes(image.width, 8);
  for (std::size_t r = 0; r < image.height; ++r)
    std::copy_n(image.pixels.data() + r * image.width, image.width, rows + r * stride);
  return bool(SaveDecompBMP(platform, path, path, record));
}

// Our rows run bottom-up, as in a bitmap; a PGM's run top-down.
bool WritePgmFile(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << image.width << ' ' << image.height << "\n255\n";
  // Tests before it decrements, so the unsigned counter visits row 0 and stops there.
  for (std::size_t r = image.height; r-- > 0;)
    out.write(reinterpret_cast<const char*>(image.pixels.data() + r * image.width), image.width);
  // Flushing first lets a write error that was still buffered show in the result.
  return bool(out.flush());
}

std::optional<Image> ReadImageFile(const std::string& path, std::string& error) {
  const std::vector<std::uint8_t> bytes = ReadWhole(path);
  if (bytes.size() < 2) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  if (bytes[0] == 'B' && bytes[1] == 'M') return ReadBitmap(path, error);
  if (bytes[0] == 'P' && bytes[1] == '5') return ReadPgm(bytes, error);
  if (bytes[0] == 0xA0 && bytes[1] == 0xFF) return ReadCompressed(bytes, error);
  error = path + " is no bitmap, PGM or compressed file";
  return std::nullopt;
}

}  // namespace corvane::bench
