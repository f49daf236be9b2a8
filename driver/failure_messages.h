// What the program tells the user when an operation fails: one mapping from
// every reason the readers and the codec give to the box the user sees. The
// readers and the codec show nothing themselves (but the plain transform's
// own "Memory Error!"); the desktop program's flows call these.
#pragma once

#include "codec/codec.h"
#include "imagefile/bmp_header.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace corvane {

// Why a compressed file could not be opened: the reason, and whether it was
// the decompression that failed rather than the loading around it.
struct CompressedReadResult {
  CodecError error = CodecError::None;
  bool decoding = false;

  explicit operator bool() const { return error == CodecError::None; }
};

// A codec operation that failed with `error`. Failures of size, memory and
// the output file have messages of their own; the others are the
// operation's, string `operationError` (kCompressError, kDecompressError).
// Nothing more is shown when the plain transform has said "Memory Error!".
void ShowCodecFailure(Platform& platform, CodecError error, StringId operationError);

// An image outside the codec's size domain (ImageTooSmall or ImageTooLarge).
void ShowImageSizeMessage(Platform& platform, CodecError error);

// A bitmap that could not be read: "This is not a BMP File" when it does not
// start with "BM", "Memory Error!" when memory ran out, else the reason in
// words, each in a box titled "IMAGE".
void ShowBitmapReadFailure(Platform& platform, const DibReadResult& result);

// A compressed file that could not be opened: "Not NDX compressed file" in a
// box titled "Error" for a foreign file, the size message for a size outside
// the domain, "Memory Error!" for lack of memory, the decompression's own
// message when that failed, else the reason in words in a box titled "Error".
void ShowCompressedReadFailure(Platform& platform, const CompressedReadResult& result);

}  // namespace corvane
