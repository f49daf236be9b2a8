// The image windows as children of the frame's MDI area: opening one,
// closing them all, and lining up the minimized ones.
#pragma once

#include <QSize>
#include <QString>

#include "imagefile/dib.h"
#include "ui/ui_state.h"

class QMdiArea;

namespace corvane::ui {

class DisplayWindow;
class FrameWindow;

// Opens `record` in a new image window captioned `caption`, `size` large at
// the top-left of the MDI area. The window makes its palette, fits itself to
// the picture, becomes current and is activated.
DisplayWindow* CreateDisplayWindow(QMdiArea& area, UiState& ui, BMPIMGINFO record,
                                   const QString& caption, QSize size);

// Closes every child of the MDI area, minimized or not, and the cover sheet
// if it is still there. The area is not repainted in between.
void CloseAllDIBWindows(FrameWindow& frame);

// Lines the minimized children up along the bottom of the MDI area, left to
// right in the order they were made, starting a row above when one is full.
void ArrangeIconicWindows(QMdiArea& area);

}  // namespace corvane::ui
