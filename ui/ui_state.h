// What the desktop program remembers between commands: the file names the
// dialogs and windows hand on, the current image window, and the tables of
// the codec operation in progress.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>

#include "codec/codec.h"
#include "imagefile/dib.h"

namespace corvane::ui {

class DisplayWindow;

// Kinds of file an image is opened from.
enum FileStyle : std::int16_t {
  kNoStyle = 0,
  kBitmapStyle = 1,      // ".BMP"
  kCompressedStyle = 2,  // ".WAV"
};

struct UiState {
  // The path the last Open or Save As dialog returned: the next dialog's
  // initial name, and where a compression writes.
  QString szFileName;
  // The path of the current image: set by Open before the file is read,
  // whatever then happens, and by activating an image window. Save As
  // compares its extension with the one chosen.
  QString szFullFileName;
  std::int16_t nstyle = kNoStyle;  // kind of the file opened last
  // The window Save As takes its image from. Set when an image window is
  // made or activated; cleared when that window goes.
  QPointer<DisplayWindow> hCurrentWnd;
  int nFilterIndex = 1;  // file type the last dialog ended on, from 1
  DibLoadState load;     // what the last load found: BMPWidth, BMPHeight
  CodecState codec;
};

}  // namespace corvane::ui
