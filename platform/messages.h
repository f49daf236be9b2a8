// The program's numbered messages and the box that shows them.
#pragma once

#include <string_view>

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

// The text of string `id`, or an empty view when there is no such string.
std::string_view StringTableText(int id);

// Shows string `ErrorID` in a stop box titled kErrorMessageTitle; a number
// without a string shows nothing.
void ErrorMessage(Platform& platform, int ErrorID);

}  // namespace corvane
