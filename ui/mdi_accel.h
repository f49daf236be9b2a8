// The keyboard shortcuts of the image windows, which every key press in the
// frame is offered before any widget sees it: Ctrl+F4 closes the active
// image window, Ctrl+F6 and Ctrl+Shift+F6 activate the next and the previous
// one, and Alt+- opens the active window's system menu.
#pragma once

#include <QObject>

class QKeyEvent;
class QMdiArea;
class QWidget;

namespace corvane::ui {

// Carries out the shortcut `key` stands for on the active child of `area`.
// False, leaving the key to its widget, for other keys or with no child.
bool TranslateMDISysAccel(QMdiArea& area, const QKeyEvent& key);

// Offers the key presses of every widget in `frame` to TranslateMDISysAccel
// first, for as long as it lives. Dialogs and message boxes keep their keys.
class MdiAccelerators : public QObject {
 public:
  MdiAccelerators(QWidget& frame, QMdiArea& area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& frame_;
  QMdiArea& area_;
};

}  // namespace corvane::ui
