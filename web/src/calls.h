// The module's operations, in C++ terms: whole files and whole images in
// memory, with the reasons of the command-line tool when something is
// refused. Images are 8-bit gray rows of exactly `width` pixels, bottom row
// first, as the codec reads and writes them; the JavaScript side turns them
// over while it copies them in and out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "byte_buffer.h"
#include "codec/codec.h"

namespace corvane::web {

enum class FileKind : std::uint32_t { Other = 0, Bitmap = 1, Compressed = 2 };

// By the first two bytes, as the command-line tool tells them apart.
FileKind KindOf(std::span<const std::uint8_t> file);

// What a call found. Fields a call does not produce stay 0.
struct CallResult {
  std::string reason;  // why the call was refused; empty when it was done
  ByteBuffer data;     // the pixels, or the bytes of a file
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  FileKind kind = FileKind::Other;
  // Compressed files.
  CodecRun run;
  QUANTUM_DATA quanta{};
  std::uint32_t ratio = 0;  // as the status panel shows it
  // Bitmaps.
  std::uint32_t bitCount = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t paletteEntries = 0;
  std::string uncodable;  // why compression would refuse the image; empty when it would not

  bool ok() const { return reason.empty(); }
};

// A whole compressed file to its pixels.
void Decompress(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result);

// Pixels to the bytes of a compressed file, the very bytes `corvane-cli
// compress --rate rate [--optimize]` writes for the same gray levels.
void Compress(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int rate,
              bool optimize, CallResult& result);

// A bitmap file of any depth the program reads to its gray levels.
void ReadBmp(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result);

// Pixels to an 8-bit gray bitmap file, as the desktop program saves one.
void WriteBmp(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
              CallResult& result);

// What a bitmap or a compressed file holds, found by reading it whole, as
// `corvane-cli info` does; the data holds nothing afterwards.
void Info(std::span<const std::uint8_t> file, std::uint64_t maxPixels, CallResult& result);

}  // namespace corvane::web
