/*
 * Builds the frame's widgets and routes their events. A resize of the client widget reaches
 * eventFilter, which has layOutChildren place the children from one computed layout. Menu commands
 * go to ProcMenuItem, while dropped local files pass through openLater, which queues them for
 * OpenImageFile.
 */
#include "ui/wfmain.h"

#include <QDropEvent>
#include <QEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QStyle>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "ui/cover.h"
#include "ui/frame_layout.h"
#include "ui/mdi_accel.h"
#include "ui/menu_resource.h"
#include "ui/mnuproc.h"
#include "ui/stock_colors.h"
#include "ui/superwnd.h"
#include "ui/window_classes.h"
#include "ui/window_menu.h"

namespace corvane::ui {
namespace {

// Bounds an extent before narrowing it: 70000 becomes 65535, where a bare cast would wrap to 4464,
// and a negative extent becomes 0.
std::uint16_t Clamp16(int extent) {
  return static_cast<std::uint16_t>(
      std::clamp(extent, 0, static_cast<int>(std::numeric_limits<std::uint16_t>::max())));
}

// The files of a drag, from a file manager or a desktop; other links are
// left alone.
QStringList LocalFilesOf(const QMimeData* mime) {
  QStringList files;
  if (mime == nullptr || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

FrameWindow::FrameWindow(AppState& state, QtPlatform& platform)
    : state_(state), platform_(platform) {
  setObjectName(QLatin1String(kAppName));
  BuildMenuBar(*menuBar(), [this](int command) { ProcMenuItem(*this, command); });

  client_ = new QWidget(this);
  client_->setAutoFillBackground(true);
  QPalette white = client_->palette();
  white.setColor(QPalette::Window, kFrameWhite);
  client_->setPalette(white);
  setCentralWidget(client_);
  createChildren();
  // Installed only after createChildren, because layOutChildren uses the MDI area and both panels
  // without a null check.
  client_->installEventFilter(this);
  new MdiAccelerators(*this, *mdiClient_);
  QMenu* windows = PopupOf(*menuBar(), kCmdCascade);
  connect(windows, &QMenu::aboutToShow, this,
          [this, windows] { ListWindowsInMenu(*windows, *mdiClient_); });
  setAcceptDrops(true);
}

// Deleted here, while ui_ and the other members still exist; left to the base class destructor,
// the MDI area would go after them.
FrameWindow::~FrameWindow() { delete mdiClient_; }

// Children start with no size; the first size change places them.
void FrameWindow::createChildren() {
  mdiClient_ = new QMdiArea(client_);
  mdiClient_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiClient_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  iCaptionWidth_ = static_cast<std::int16_t>(style()->pixelMetric(QStyle::PM_TitleBarHeight));

  auto* cover = new CoverWindow(mdiClient_->viewport());
  connect(cover, &CoverWindow::leftButtonPressed, this, [this] { removeCover(); });
  cover_ = cover;

  timePanel_ = new StatusPanel(kPanelCentred, QStringLiteral("Version 1.0"), client_);
  filePanel_ = new StatusPanel(kPanelLeft, QString(), client_);
  for (QWidget* child : std::initializer_list<QWidget*>{mdiClient_, cover, timePanel_, filePanel_})
    child->setGeometry(0, 0, 0, 0);
}

void FrameWindow::layOutChildren(QSize clientSize) {
  const FrameLayout layout =
      ComputeFrameLayout(Clamp16(clientSize.width()), Clamp16(clientSize.height()), iCaptionWidth_);
  MainWidth_ = layout.MainWidth;
  MainHeight_ = layout.MainHeight;
  mdiClient_->setGeometry(layout.client);
  timePanel_->setGeometry(layout.timePanel);
  filePanel_->setGeometry(layout.filePanel);
  // The cover may already be gone, unlike the other children, so later resizes skip it.
  if (cover_) cover_->setGeometry(layout.cover);
}

void FrameWindow::removeCover() {
  if (!cover_) return;
  CoverWindow* going = cover_;
  // Cleared before the deferred deletion, so a second call or a resize in between finds no cover.
  cover_ = nullptr;
  going->hide();
  going->deleteLater();  // it may be inside its own mouse handler
}

void FrameWindow::openLater(const QStringList& paths) {
  // A drop returns before its files open, so that the program it came from
  // is not kept waiting by a message about one of them.
  QMetaObject::invokeMethod(
      this, [this, paths] {
        // The lambda holds its own copy of the paths, as the caller's list may be gone by the time
        // it runs. With the frame as context object, Qt drops the call if the frame is destroyed
        // first.
        for (const QString& path : paths) OpenImageFile(*this, path);
      },
      Qt::QueuedConnection);
}

void FrameWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Without acceptance here Qt would not deliver the drop, so a drag with no local file is turned
  // away at once.
  if (!LocalFilesOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrameWindow::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFilesOf(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  openLater(files);
}

bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only reacts to the resize; the event is not consumed and still reaches the client widget.
  if (watched == client_ && event->type() == QEvent::Resize) layOutChildren(client_->size());
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace corvane::ui
