#include "ui/vrekmain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/messages.h"
#include "ui/app_icon.h"
#include "ui/wfmain.h"
#include "ui/window_classes.h"

namespace corvane::ui {
namespace {

void DoCaption(FrameWindow& frame) { frame.setWindowTitle(QLatin1String(kFrameCaption)); }

// The size the frame returns to when the user un-maximizes it.
QSize DefaultFrameSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {640, 480};
  return screen->availableGeometry().size() * 3 / 4;
}

}  // namespace

Application::Application(StartupOptions options)
    : lock_(options.lockPath.isEmpty() ? DefaultLockPath() : options.lockPath),
      platform_(std::move(options.presentMessage)) {}

Application::~Application() { delete frame_.data(); }

FrameWindow* Application::frame() const { return frame_.data(); }

bool Application::InitKRT() {
  if (!lock_.acquire()) {
    ErrorMessage(platform_, kCannotCreateWindow);
    return false;
  }
  state_.Rate = kStartRate;

  auto* frame = new FrameWindow(state_, platform_);
  frame->setAttribute(Qt::WA_DeleteOnClose);  // closing the frame ends the program
  frame->setWindowIcon(MakeAppIcon());
  QObject::connect(frame, &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
  platform_.attachPanels(frame->timePanel(), frame->filePanel());
  frame_ = frame;

  DoCaption(*frame);
  frame->resize(DefaultFrameSize());
  frame->move(2, 2);
  frame->showMaximized();
  return true;
}

int Application::Run() { return QApplication::exec(); }

int WinMain(StartupOptions options) {
  Application application(std::move(options));
  if (!application.InitKRT()) return 0;
  return application.Run();
}

}  // namespace corvane::ui
