/*
 * Fills itself with light gray through its palette and reports a left press as a signal, staying
 * in place itself.
 */
#include "ui/cover.h"

#include <QMouseEvent>

#include "ui/stock_colors.h"
#include "ui/window_classes.h"

namespace corvane::ui {

CoverWindow::CoverWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QLatin1String(kCoverClass));
  setCursor(Qt::ArrowCursor);
  setAutoFillBackground(true);
  QPalette sheet = palette();
  sheet.setColor(QPalette::Window, kLightGray);
  setPalette(sheet);
}

void CoverWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit leftButtonPressed();
    return;
  }
  // The base handler ignores the press, so Qt offers it to the parent.
  QWidget::mousePressEvent(event);
}

}  // namespace corvane::ui
