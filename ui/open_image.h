// Reading an opened image file into a record with the reader its kind
// calls for, and telling the user once why a read failed.
#pragma once

#include "imagefile/dib.h"
#include "platform/platform.h"
#include "ui/qt_platform.h"
#include "ui/ui_state.h"

namespace corvane::ui {

// Reads the open file `fh` (a bitmap for kBitmapStyle, else a compressed
// file) into `record`, and closes it. On failure the user has been told
// why exactly once, by the message failure_messages.h has for the reader's
// reason.
bool ReadImageFile(QtPlatform& platform, UiState& ui, FileStyle style, FileHandle fh,
                   BMPIMGINFO& record);

}  // namespace corvane::ui
