// Start-up and the life of the running program.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "ui/app_state.h"
#include "ui/qt_platform.h"
#include "ui/single_instance.h"

namespace corvane::ui {

class FrameWindow;

struct StartupOptions {
  QString lockPath;  // empty: DefaultLockPath()
  MessagePresenter presentMessage = ShowMessageBox;
  QStringList files;  // full paths to open, in order, once the frame shows
};

// One running program: its instance lock, its settings, its platform and its
// frame. Needs a QApplication.
class Application {
 public:
  explicit Application(StartupOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Refuses a second instance with message 11; otherwise sets the factor to
  // its start value, shows the frame maximized with all its children and
  // opens the files of the options as Open would.
  bool InitKRT();

  // Runs the event loop until the frame is gone; returns the exit code.
  int Run();

  AppState& state() { return state_; }
  QtPlatform& platform() { return platform_; }
  FrameWindow* frame() const;  // null once the frame is gone

 private:
  SingleInstanceLock lock_;
  QStringList files_;
  AppState state_;
  QtPlatform platform_;
  QPointer<FrameWindow> frame_;
};

// The whole program: start-up, then the event loop. Returns 0 at once when
// another instance is running.
int WinMain(StartupOptions options = {});

}  // namespace corvane::ui
