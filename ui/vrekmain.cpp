#include "ui/vrekmain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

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

// Opens the files named at start-up once the frame is on the screen. A window
// manager maximizes the frame only when it maps it, so the first exposure
// comes at the size image windows are then fitted into.
class OpenWhenExposed : public QObject {
 public:
  OpenWhenExposed(FrameWindow& frame, QWindow& window, QStringList files)
      : QObject(&frame), frame_(frame), files_(std::move(files)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* window = qobject_cast<const QWindow*>(watched);
    if (event->type() == QEvent::Expose && window != nullptr && window->isExposed()) {
      watched->removeEventFilter(this);
      frame_.openLater(files_);
      deleteLater();
    }
    return false;
  }

 private:
  FrameWindow& frame_;
  QStringList files_;
};

void OpenOnceShown(FrameWindow& frame, const QStringList& files) {
  if (files.isEmpty()) return;
  QWindow* window = frame.windowHandle();
  if (window == nullptr || window->isExposed()) {
    frame.openLater(files);
  } else {
    new OpenWhenExposed(frame, *window, files);
  }
}

}  // namespace

Application::Application(StartupOptions options)
    : lock_(options.lockPath.isEmpty() ? DefaultLockPath() : options.lockPath),
      files_(std::move(options.files)),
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
  OpenOnceShown(*frame, files_);
  return true;
}

int Application::Run() { return QApplication::exec(); }

int WinMain(StartupOptions options) {
  Application application(std::move(options));
  if (!application.InitKRT()) return 0;
  return application.Run();
}

}  // namespace corvane::ui
