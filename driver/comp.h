// The codec driver as the program uses it: compressing an image into a file
// and decompressing a loaded file's contents, with the program's messages and
// the time and size report in the two status panels.
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "imagefile/dib.h"
#include "platform/platform.h"
#include "platform/replacing_file.h"

namespace corvane {

inline constexpr std::int16_t kCodecDone = 1;
inline constexpr std::int16_t kCodecFailed = -1;

// The ratio the file panel shows: imgSize / compSize rounded to the nearest
// whole number, (imgSize + compSize / 2) / compSize; 0 for no coded bytes.
// A flat picture of 65535 x 65535 pixels codes to about 2 KB, a ratio near
// two million.
std::uint32_t CompressionRatio(std::uint32_t imgSize, std::uint32_t compSize);

// Writes "Time=%ld/100 sec" (the hundredths elapsed since cTime) to the time
// panel and "File Size = %ld, Com File Size = %ld, Comp. Ratio = %lu : 1" to the
// file panel. imgSize is the pixel count, compSize the coded bytes.
void DispInfo(Platform& platform, std::uint32_t cTime, std::uint32_t imgSize,
              std::uint32_t compSize);

// Creates the output file of a compression and writes its start-of-file
// header. The file is a temporary one that takes its target's name only when
// the compression is complete.
enum class HeadResult { Written, CannotCreate, WriteFailed };
HeadResult OpenAndWriteHead(ReplacingFile& output, std::span<const std::uint8_t> header);

// Compresses `image` into the file szFileName. An existing file of that name
// is replaced only by a complete new one; on any failure it stays untouched and
// nothing is left behind. Shows the failure's message, or the status report on
// success; a file that could not be created or written is named below its
// message with the system's reason.
CodecError CompressImageToFile(Platform& platform, CodecState& state, const GrayImageView& image,
                               double quality, const std::string& szFileName,
                               const CodecOptions& options = {});

// Decompresses `contents` (a file's bytes after its header) into the pixels
// at `pixels`, rows `stride` apart, which may be where the contents lie, and
// shows the status report on success. Failures show nothing (but the plain
// transform's own "Memory Error!"); the reason comes back.
CodecError DecompressImageInPlace(Platform& platform, CodecState& state,
                                  std::span<const std::uint8_t> contents, std::uint16_t width,
                                  std::uint16_t height, std::uint8_t* pixels, std::size_t stride,
                                  const CodecOptions& options = {});

// The program's own driver keeps the plain engine and its one 5N working
// block unless told otherwise.
inline constexpr CodecOptions kDriverOptions{CodecEngine::Plain, 1, kDefaultMaxPixels};

// Compresses the gray levels of a loaded image into szFileName, as above.
// Images whose pixels are their gray levels (8 bits, gray palette) are read in
// place; others are converted first. Returns kCodecDone or kCodecFailed.
std::int16_t BMPCompress(Platform& platform, CodecState& state, const BMPIMGINFO& hBMPInfo,
                         double quality, const std::string& szFileName,
                         const CodecOptions& options = kDriverOptions);

// The same, with the reason.
CodecError CompressRecord(Platform& platform, CodecState& state, const BMPIMGINFO& hBMPInfo,
                          double quality, const std::string& szFileName,
                          const CodecOptions& options = kDriverOptions);

// Decompresses the FileSize bytes of compressed contents that the loader has
// placed at offBits in the record's info block into its pixels, rows padded
// to 4 bytes with zeros, as DecompressImageInPlace. On failure the record is
// as it was.
CodecError DecompressRecord(Platform& platform, CodecState& state, BMPIMGINFO& hBMPInfo,
                            std::uint32_t FileSize, const CodecOptions& options = kDriverOptions);

}  // namespace corvane
