/*
 * Picks the bitmap or the compressed reader by file style and passes a failed result to the
 * message function that belongs to that reader.
 */
#include "ui/open_image.h"

#include "driver/compressed.h"
#include "driver/failure_messages.h"

namespace corvane::ui {

bool ReadImageFile(QtPlatform& platform, UiState& ui, FileStyle style, FileHandle fh,
                   BMPIMGINFO& record) {
  if (style == kBitmapStyle) {
    const DibReadResult read = ReadDibBitmapInfo(platform, fh, record, ui.load);
    if (!read) ShowBitmapReadFailure(platform, read);
    return static_cast<bool>(read);
  }
  // Any style but kBitmapStyle lands here, so callers must turn away kNoStyle first.
  const CompressedReadResult read = ReadCompressedInfo(platform, fh, record, ui.load, ui.codec);
  if (!read) ShowCompressedReadFailure(platform, read);
  return static_cast<bool>(read);
}

}  // namespace corvane::ui
