/*
 * Turns failure codes from the bitmap reader, the compressed file reader and the codec into
 * message boxes. Each reader's result has its own entry point, and a compressed file that failed
 * while decoding is passed on to the codec's mapping. Fixed strings go through ErrorMessage, while
 * reasons in words are capitalised and shown under the title of the kind of file.
 */
#include "driver/failure_messages.h"

#include <cctype>
#include <string>

namespace corvane {
namespace {

constexpr const char* kBitmapTitle = "IMAGE";
constexpr const char* kCompressedTitle = "Error";

void ShowPlainError(Platform& platform, const char* text) {
  platform.showMessage(text, std::string(kErrorMessageTitle),
                       {MessageIcon::Stop, MessageModality::Application});
}

// A reason in words, as a sentence of its own.
void ShowReason(Platform& platform, std::string reason, const char* title) {
  // The cast matters: toupper is undefined for a negative char other than EOF.
  if (!reason.empty())
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  platform.showMessage(reason, title, {});
}

}  // namespace

// Call only with a real failure: None would fall to the default and show the operation's error.
void ShowCodecFailure(Platform& platform, CodecError error, StringId operationError) {
  switch (error) {
    case CodecError::ImageTooSmall:
    case CodecError::ImageTooLarge: ShowImageSizeMessage(platform, error); return;
    case CodecError::NoMemory:
    case CodecError::CoderNoMemory: ErrorMessage(platform, kMemoryError); return;
    case CodecError::TransformNoMemory: return;
    case CodecError::CannotCreateOutput: ErrorMessage(platform, kCannotOpenTarget); return;
    default: ErrorMessage(platform, operationError); return;
  }
}

// Any value but ImageTooSmall reads as too large, so callers must sort out other errors first.
void ShowImageSizeMessage(Platform& platform, CodecError error) {
  ShowPlainError(platform, error == CodecError::ImageTooSmall
                               ? "The image must be at least 130 x 130 pixels!"
                               : "The image is too large!");
}

void ShowBitmapReadFailure(Platform& platform, const DibReadResult& result) {
  switch (result.fault) {
    case DibFault::None: return;
    case DibFault::NotBmp: platform.showMessage("This is not a BMP File", kBitmapTitle, {}); return;
    case DibFault::NoMemory: ErrorMessage(platform, kMemoryError); return;
    default: ShowReason(platform, result.text(), kBitmapTitle); return;
  }
}

// The flag is tested first because one error can need two wordings: Truncated while decoding shows
// the decompression message, but Truncated while loading shows its own reason.
void ShowCompressedReadFailure(Platform& platform, const CompressedReadResult& result) {
  if (result.decoding) {
    ShowCodecFailure(platform, result.error, kDecompressError);
    return;
  }
  switch (result.error) {
    case CodecError::None: return;
    case CodecError::NotCompressed:
      platform.showMessage("Not NDX compressed file", kCompressedTitle, {});
      return;
    case CodecError::ImageTooSmall:
    case CodecError::ImageTooLarge: ShowImageSizeMessage(platform, result.error); return;
    case CodecError::NoMemory: ErrorMessage(platform, kMemoryError); return;
    default: ShowReason(platform, std::string(CodecErrorText(result.error)), kCompressedTitle); return;
  }
}

}  // namespace corvane
