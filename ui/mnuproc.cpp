/*
 * Dispatches menu commands and carries out opening and saving. Opening puts the chosen path in the
 * UI state, and DisplayBMP then picks a reader by extension, opens the file, reads it into a
 * record and moves that into a new window. Saving takes the current window's record and either
 * writes a bitmap or compresses it, depending on the extension of the new name. Both share
 * szFileName, the next dialog's start name, and szFullFileName, the path of the current image.
 */
#include "ui/mnuproc.h"

#include <QMdiArea>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/comp.h"
#include "imagefile/save_bmp.h"
#include "platform/messages.h"
#include "ui/about.h"
#include "ui/compopt.h"
#include "ui/display.h"
#include "ui/file_dialogs.h"
#include "ui/file_names.h"
#include "ui/mdi_children.h"
#include "ui/menu_resource.h"
#include "ui/open_image.h"
#include "ui/wait_cursor.h"
#include "ui/wfmain.h"

namespace corvane::ui {
namespace {

constexpr char kSkipTitle[] = "Display";

// The filter index is passed by reference, so the filter chosen in one dialog is preselected in
// the next, be it Open or Save As.
std::optional<QString> AskPath(FrameWindow& frame, FileDialogKind kind) {
  UiState& ui = frame.ui();
  return AskFileName(kind, &frame, ui.szFileName, ui.nFilterIndex, frame.fileDialogRunner());
}

void FileOpen(FrameWindow& frame) {
  const std::optional<QString> chosen = AskPath(frame, FileDialogKind::Open);
  if (chosen) OpenImageFile(frame, *chosen);
}

// The size a new window starts with, before it fits itself to its picture.
QSize CreationSize(const FrameWindow& frame, const DibLoadState& load) {
  // Each side is capped separately: an 800 x 300 picture in a 640 x 419 area starts at 640 x 300.
  return {std::min(load.BMPWidth, frame.mainWidth()), std::min(load.BMPHeight, frame.mainHeight())};
}

}  // namespace

void ProcMenuItem(FrameWindow& frame, int command) {
  switch (command) {
    case kCmdOpen: FileOpen(frame); break;
    case kCmdSaveAs: FileSaveAs(frame); break;
    case kCmdExit:
      frame.close();  // as the system menu's Close: the frame and its windows go
      break;
    case kCmdCompressFactor: CompOption(frame.client(), frame.state()); break;
    case kCmdCascade: frame.mdiClient()->cascadeSubWindows(); break;
    case kCmdTile: frame.mdiClient()->tileSubWindows(); break;
    case kCmdArrangeIcons: ArrangeIconicWindows(*frame.mdiClient()); break;
    case kCmdCloseAll: CloseAllDIBWindows(frame); break;
    case kCmdAbout: About(frame.client()); break;
    default: break;
  }
}

DisplayWindow* OpenImageFile(FrameWindow& frame, const QString& path) {
  UiState& ui = frame.ui();
  // Both names must be set before DisplayBMP, which takes its path from szFullFileName and not
  // from an argument.
  ui.szFileName = path;
  ui.szFullFileName = path;
  const WaitCursor hourglass;
  return DisplayBMP(frame);
}

DisplayWindow* DisplayBMP(FrameWindow& frame) {
  UiState& ui = frame.ui();
  QtPlatform& platform = frame.platform();
  const QString path = ui.szFullFileName;
  const FileStyle style = FileStyleOf(path);
  if (style == kNoStyle) {
    platform.showMessage(SkipItText(path), kSkipTitle,
                         {MessageIcon::Exclamation, MessageModality::System});
    return nullptr;
  }
  // Reached only for a known kind, so a name that was turned away leaves nstyle as it was.
  ui.nstyle = style;
  // Cleared so that a value left by an earlier call is not reported as the reason for this
  // failure; if it is still 0 afterwards, the message goes out without a reason line.
  errno = 0;
  const FileHandle fh = platform.openFile(NativePath(path), FileMode::Read);
  if (fh == kNoFile) {
    // Copied at once, since later calls may overwrite errno.
    const int reason = errno;
    ErrorMessage(platform, kCannotOpenSource,
                 reason != 0 ? FileReasonLine(path.toStdString(), std::strerror(reason)) : "");
    return nullptr;
  }
  BMPIMGINFO record;
  if (!ReadImageFile(platform, ui, style, fh, record)) return nullptr;
  // This has to follow the read, because CreationSize takes the picture's size from the load state
  // handed to the reader.
  return CreateDisplayWindow(*frame.mdiClient(), ui, std::move(record), path,
                             CreationSize(frame, ui.load));
}

void FileSaveAs(FrameWindow& frame) {
  const std::optional<QString> chosen = AskPath(frame, FileDialogKind::SaveAs);
  if (!chosen) return;
  UiState& ui = frame.ui();
  QtPlatform& platform = frame.platform();
  // Stored before the checks, so even a refused name is the one the next dialog starts with.
  ui.szFileName = *chosen;
  // The comparison is with the current image's path: "a.bmp" saved as "b.BMP" stops here, while
  // "b.wav" goes on.
  if (SameExtension(ui.szFullFileName, ui.szFileName)) {
    ErrorMessage(platform, kFileNotChanged);
    return;
  }
  const FileStyle target = FileStyleOf(ui.szFileName);
  if (target == kNoStyle) {
    ErrorMessage(platform, kFileStyleError);
    return;
  }
  const DisplayWindow* current = ui.hCurrentWnd.data();
  if (current == nullptr) return;
  const WaitCursor hourglass;
  // kNoStyle has already returned, so the other branch always means the compressed form.
  if (target == kBitmapStyle) {
    SaveDecompBMP(platform, NativePath(ui.szFullFileName), NativePath(ui.szFileName),
                  current->record());
  } else {
    BMPCompress(platform, ui.codec, current->record(), frame.state().quality,
                NativePath(ui.szFileName));
  }
}

}  // namespace corvane::ui
