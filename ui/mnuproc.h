// Carries out the menu commands of the frame.
#pragma once

namespace corvane::ui {

class FrameWindow;

// The one place every menu command goes, by its number (MenuCommand).
// Numbers without a command do nothing.
void ProcMenuItem(FrameWindow& frame, int command);

}  // namespace corvane::ui
