/*
 * Opens image windows inside the MDI area, closes them together and lines up the minimized ones. A
 * new display is wrapped in a subwindow that owns it, so closing the subwindow destroys both.
 */
#include "ui/mdi_children.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "ui/display.h"
#include "ui/wfmain.h"

namespace corvane::ui {

DisplayWindow* CreateDisplayWindow(QMdiArea& area, UiState& ui, BMPIMGINFO record,
                                   const QString& caption, QSize size) {
  auto* display = new DisplayWindow(ui, std::move(record), caption);
  QMdiSubWindow* child = area.addSubWindow(display);
  child->setAttribute(Qt::WA_DeleteOnClose);  // and with it the image
  // Only a step from inactive to active counts, so minimizing or maximizing a window that stays
  // active does not call activated() again.
  QObject::connect(child, &QMdiSubWindow::windowStateChanged, display,
                   [display](Qt::WindowStates before, Qt::WindowStates now) {
                     if ((now & Qt::WindowActive) && !(before & Qt::WindowActive))
                       display->activated();
                   });
  child->setGeometry(QRect(QPoint(0, 0), size));
  ui.hCurrentWnd = display;
  child->show();
  display->InitDIB();  // needs the child laid out, so after showing it
  area.setActiveSubWindow(child);
  return display;
}

void CloseAllDIBWindows(FrameWindow& frame) {
  QMdiArea& area = *frame.mdiClient();
  const bool painting = area.updatesEnabled();
  area.setUpdatesEnabled(false);
  // The list is a copy, so children may leave the area while it is walked.
  for (QMdiSubWindow* child : area.subWindowList()) child->close();
  frame.removeCover();
  area.setUpdatesEnabled(painting);
}

void ArrangeIconicWindows(QMdiArea& area) {
  const QSize room = area.viewport()->size();
  int x = 0;
  int bottom = room.height();
  for (QMdiSubWindow* child : area.subWindowList(QMdiArea::CreationOrder)) {
    if (!child->isMinimized() || child->isHidden()) continue;
    const QSize icon = child->size();
    // In a room 500 wide, icons 200 wide go to x = 0 and 200; a third would end at 600, so it
    // starts the row above. An icon wider than the room still gets a place, as x is 0.
    if (x > 0 && x + icon.width() > room.width()) {
      x = 0;
      bottom -= icon.height();
    }
    child->move(x, bottom - icon.height());
    x += icon.width();
  }
}

}  // namespace corvane::ui
