#include "ui/open_image.h"

#include <cctype>
#include <string>

#include "driver/compressed.h"
#include "platform/messages.h"

namespace corvane::ui {
namespace {

// The titles the two readers show their own reasons under.
constexpr char kBitmapReaderTitle[] = "IMAGE";
constexpr char kCompressedReaderTitle[] = "Error";

struct ReadOutcome {
  bool read = false;
  bool noMemory = false;
  std::string reason;  // in words, starting in lower case
};

ReadOutcome ReadWith(QtPlatform& platform, UiState& ui, FileStyle style, FileHandle fh,
                     BMPIMGINFO& record) {
  if (style == kBitmapStyle) {
    const DibReadResult result = ReadDibBitmapInfo(platform, fh, record, ui.load);
    return {static_cast<bool>(result), result.fault == DibFault::NoMemory, result.text()};
  }
  const CodecError error = ReadCompressedInfo(platform, fh, record, ui.load, ui.codec);
  return {error == CodecError::None, error == CodecError::NoMemory,
          std::string(CodecErrorText(error))};
}

void ShowReason(Platform& platform, std::string reason, FileStyle style) {
  if (!reason.empty())
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  platform.showMessage(reason, style == kBitmapStyle ? kBitmapReaderTitle : kCompressedReaderTitle,
                       {});
}

}  // namespace

bool ReadImageFile(QtPlatform& platform, UiState& ui, FileStyle style, FileHandle fh,
                   BMPIMGINFO& record) {
  const std::uint64_t shownBefore = platform.messagesShown();
  const ReadOutcome outcome = ReadWith(platform, ui, style, fh, record);
  if (outcome.read || platform.messagesShown() != shownBefore) return outcome.read;
  if (outcome.noMemory) {
    ErrorMessage(platform, kMemoryError);
  } else {
    ShowReason(platform, outcome.reason, style);
  }
  return false;
}

}  // namespace corvane::ui
