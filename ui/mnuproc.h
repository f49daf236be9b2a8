// Carries out the menu commands of the frame.
#pragma once

#include <QString>

namespace corvane::ui {

class DisplayWindow;
class FrameWindow;

// The one place every menu command goes, by its number (MenuCommand).
// Numbers without a command do nothing.
void ProcMenuItem(FrameWindow& frame, int command);

// Opens `path` as Open does once its dialog has returned it: the path becomes
// the next dialog's start name and the current image's path, and DisplayBMP
// opens it with the hourglass shown. Files dropped on the frame and named on
// the command line come this way.
DisplayWindow* OpenImageFile(FrameWindow& frame, const QString& path);

// Opens the file named by szFullFileName in a new image window at the
// top-left of the MDI area, captioned with that path. Its last three
// characters pick the reader: "BMP" or "WAV", in any letter case; any other
// name is turned away with the "skip it?" box. Returns the window, or
// null once the user has been told why nothing was opened.
DisplayWindow* DisplayBMP(FrameWindow& frame);

// Saves the current image in the other form under a name from the Save As
// dialog: a bitmap image compressed to ".WAV", a decompressed image written
// as ".BMP". The same extension as the path opened or activated last shows
// "File has not been changed.", another extension "File Style Error.", and
// no current image writes nothing.
void FileSaveAs(FrameWindow& frame);

}  // namespace corvane::ui
