/*
 * Watches key presses across the whole application and turns a few combinations into actions on
 * the active MDI child. The event filter passes on presses meant for widgets of the frame's own
 * window, AcceleratorOf matches key and modifiers, and TranslateMDISysAccel acts. A true result
 * ends the event there; false lets it go on to its widget.
 */
#include "ui/mdi_accel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace corvane::ui {
namespace {

enum class Accelerator { None, Close, Next, Previous, SystemMenu };

Accelerator AcceleratorOf(const QKeyEvent& key) {
  // Without the keypad flag, Alt with the keypad's minus matches too. The other modifiers must
  // match exactly, so Ctrl+Shift+F4 is no shortcut.
  const Qt::KeyboardModifiers held = key.modifiers() & ~Qt::KeypadModifier;
  switch (key.key()) {
    case Qt::Key_F4:
      return held == Qt::ControlModifier ? Accelerator::Close : Accelerator::None;
    case Qt::Key_F6:
      if (held == Qt::ControlModifier) return Accelerator::Next;
      if (held == (Qt::ControlModifier | Qt::ShiftModifier)) return Accelerator::Previous;
      return Accelerator::None;
    case Qt::Key_Minus:
      return held == Qt::AltModifier ? Accelerator::SystemMenu : Accelerator::None;
    default: return Accelerator::None;
  }
}

}  // namespace

bool TranslateMDISysAccel(QMdiArea& area, const QKeyEvent& key) {
  const Accelerator accelerator = AcceleratorOf(key);
  QMdiSubWindow* active = area.currentSubWindow();
  if (accelerator == Accelerator::None || active == nullptr || !active->isEnabled()) return false;
  switch (accelerator) {
    case Accelerator::Close: active->close(); break;
    case Accelerator::Next: area.activateNextSubWindow(); break;
    case Accelerator::Previous: area.activatePreviousSubWindow(); break;
    case Accelerator::SystemMenu: active->showSystemMenu(); break;
    case Accelerator::None: break;
  }
  return true;
}

MdiAccelerators::MdiAccelerators(QWidget& frame, QMdiArea& area)
    : QObject(&frame), frame_(frame), area_(area) {
  // A filter on the application object runs before the receiving widget gets the event.
  qApp->installEventFilter(this);
}

bool MdiAccelerators::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (widget == nullptr || widget->window() != &frame_) return false;
  return TranslateMDISysAccel(area_, static_cast<const QKeyEvent&>(*event));
}

}  // namespace corvane::ui
