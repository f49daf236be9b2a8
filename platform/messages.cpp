/*
 * Turns message numbers and output failures into texts and shows them in a stop box. Every path
 * ends in ShowErrorText, the one function here that calls the platform; the others only choose the
 * text and the detail line. Nothing is kept between calls.
 */
#include "platform/messages.h"

#include <array>
#include <string>

namespace corvane {
namespace {

// The texts are the program's own and stay exactly as written, blanks and
// spelling included: users and scripts know them.
constexpr std::array<std::string_view, 15> kStringTable = {
    "Memory Error!",
    "HeadRead Error!",
    "Can not open sourcefile!",
    "Can not open targetfile!",
    " Compress error!",
    "Compress Done!",
    "Please input compress file name!",
    "Please input file name!",
    "Decompress Error!",
    "Decompress Done!",
    "Please input decompress file name!",
    "Can not Create the Window!",
    "Improper file style!",
    "File has not been changed.",
    "File Style Error.",
};

}  // namespace

std::string_view StringTableText(int id) {
  // Ids 0 to 14 have a text. The sign is tested before the cast to size_t, which would turn -1
  // into a huge index.
  if (id < 0 || id >= static_cast<int>(kStringTable.size())) return {};
  return kStringTable[static_cast<std::size_t>(id)];
}

void ErrorMessage(Platform& platform, int ErrorID) { ErrorMessage(platform, ErrorID, {}); }

void ShowErrorText(Platform& platform, std::string_view text, std::string_view detail) {
  std::string shown(text);
  if (!detail.empty()) shown.append("\n").append(detail);
  platform.showMessage(shown, std::string(kErrorMessageTitle),
                       {MessageIcon::Stop, MessageModality::Application});
}

void ErrorMessage(Platform& platform, int ErrorID, std::string_view detail) {
  const std::string_view text = StringTableText(ErrorID);
  // A number without a text shows no box even when a detail was given.
  if (!text.empty()) ShowErrorText(platform, text, detail);
}

std::string FileReasonLine(std::string_view path, std::string_view reason) {
  return std::string(path).append(": ").append(reason);
}

void ShowOutputFailure(Platform& platform, std::string_view path, const OutputError& error) {
  // Any step but Create gets the write text, so a failed sync or publish does too.
  const std::string_view text =
      error.step == OutputStep::Create ? StringTableText(kCannotOpenTarget) : kCannotWriteTargetText;
  // With code 0 the detail stays empty, which keeps a meaningless system text out of the box.
  ShowErrorText(platform, text,
                error ? FileReasonLine(path, OutputErrorReason(error)) : std::string());
}

}  // namespace corvane
