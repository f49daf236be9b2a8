// The hourglass over a long operation, and the arrow back while a message
// asks for a click in the middle of one.
#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace corvane::ui {

// Shows the hourglass from construction to destruction, so that every way
// out of an operation restores the cursor.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Puts the arrow over a busy cursor for as long as it lives; does nothing
// when no operation is under way.
class ArrowWhileAsking {
 public:
  ArrowWhileAsking() : active_(QGuiApplication::overrideCursor() != nullptr) {
    if (active_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowWhileAsking() {
    if (active_) QGuiApplication::restoreOverrideCursor();
  }
  ArrowWhileAsking(const ArrowWhileAsking&) = delete;
  ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

 private:
  bool active_;
};

}  // namespace corvane::ui
