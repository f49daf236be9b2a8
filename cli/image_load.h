// Opening an input as the desktop program opens it: a bitmap through its
// bitmap reader, a compressed file through its loader, which decompresses it
// into an 8-bit gray bitmap. Sizes over the pixel limit are refused first.
#pragma once

#include <cstdint>
#include <string>

#include "cli/input.h"
#include "cli/status.h"
#include "cli/worker.h"
#include "codec/codec.h"
#include "imagefile/dib.h"
#include "platform/memory_block.h"

namespace corvane::cli {

enum class Accept { Bitmaps, CompressedFiles, Either };

struct LoadedImage {
  BMPIMGINFO record;
  FileHead head;
};

// The failure of the codec on the file at `path`, in the codec's words.
Status CodecFailure(const std::string& path, CodecError error);
// The failure of the bitmap reader, in its words.
Status BitmapFailure(const std::string& path, const DibReadResult& read);

// Why a file of `kind` is not what the command reads, or "" when it is.
std::string WrongKind(Accept accept, FileKind kind);

// Opens an input and refuses it, by its first bytes alone, when it is of a
// kind not accepted or over the pixel limit.
Status OpenImage(Platform& platform, const std::string& path, Accept accept,
                 std::uint64_t maxPixels, InputFile& input);

// Reads an opened input, which it takes over, by its kind.
Status ReadImage(Worker& worker, const std::string& path, InputFile& input, std::uint64_t maxPixels,
                 LoadedImage& image);

// Both.
Status LoadImage(Worker& worker, const std::string& path, Accept accept, std::uint64_t maxPixels,
                 LoadedImage& image);

// The header of an opened compressed file, checked, and its contents after
// the header as far as a decoder could ever read them, in one read.
Status ReadCompressedContents(Platform& platform, const std::string& path, InputFile& input,
                              std::uint64_t maxPixels, SOFHEAD& head, MemoryBlock& contents);

// The gray levels compression codes: the record's own rows when its pixels
// are gray levels already, else converted into `converted`.
Status GrayLevelsOf(Platform& platform, const std::string& path, const BMPIMGINFO& record,
                    MemoryBlock& converted, GrayImageView& view);

}  // namespace corvane::cli
