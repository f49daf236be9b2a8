// The program's numbered messages and the box that shows them.
#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"
#include "platform/platform.h"

namespace corvane {

// Numbers of the texts in the string table.
enum StringId : int {
  kMemoryError = 0,
  kHeadReadError = 1,
  kCannotOpenSource = 2,
  kCannotOpenTarget = 3,
  kCompressError = 4,
  kCompressDone = 5,
  kAskCompressFileName = 6,
  kAskFileName = 7,
  kDecompressError = 8,
  kDecompressDone = 9,
  kAskDecompressFileName = 10,
  kCannotCreateWindow = 11,
  kImproperFileStyle = 12,
  kFileNotChanged = 13,
  kFileStyleError = 14,
};

inline constexpr std::string_view kErrorMessageTitle = "WAV Image Waring";

// The program's own text for an output that was created but could not be
// written whole (a full disk, a file size limit).
inline constexpr std::string_view kCannotWriteTargetText = "Can not write targetfile!";

// The text of string `id`, or an empty view when there is no such string.
std::string_view StringTableText(int id);

// Shows string `ErrorID` in a stop box titled kErrorMessageTitle; a number
// without a string shows nothing.
void ErrorMessage(Platform& platform, int ErrorID);

// The same box with `detail` (the file and the system's reason) on a line
// of its own below the text, which stays as it is; an empty detail adds
// nothing.
void ShowErrorText(Platform& platform, std::string_view text, std::string_view detail);
void ErrorMessage(Platform& platform, int ErrorID, std::string_view detail);

// "PATH: REASON", the line that names a file and what the system said of it.
std::string FileReasonLine(std::string_view path, std::string_view reason);

// An output that failed: "Can not open targetfile!" when it could not be
// created (a folder that refuses us, a FIFO or device named as the target),
// "Can not write targetfile!" when it could not be written or named, each
// with the path and the reason below it.
void ShowOutputFailure(Platform& platform, std::string_view path, const OutputError& error);

}  // namespace corvane
