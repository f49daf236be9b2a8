#include "ui/display.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <array>

#include "ui/scrolling.h"
#include "ui/stock_colors.h"
#include "ui/window_classes.h"
#include "ui/zoom.h"

namespace corvane::ui {
namespace {

// Scroll requests that keys post to their window, handled once the key
// event has returned.
const QEvent::Type kScrollRequestEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class ScrollRequestEvent : public QEvent {
 public:
  ScrollRequestEvent(Qt::Orientation bar, ScrollRequest request)
      : QEvent(kScrollRequestEvent), bar_(bar), request_(request) {}
  Qt::Orientation bar() const { return bar_; }
  ScrollRequest request() const { return request_; }

 private:
  Qt::Orientation bar_;
  ScrollRequest request_;
};

struct KeyScroll {
  int key;
  Qt::Orientation bar;
  ScrollRequest request;
};

// Home and End move a page left and right; they do not jump to the ends.
constexpr std::array<KeyScroll, 8> kKeyScrolls = {{
    {Qt::Key_PageUp, Qt::Vertical, ScrollRequest::PageUp},
    {Qt::Key_PageDown, Qt::Vertical, ScrollRequest::PageDown},
    {Qt::Key_End, Qt::Horizontal, ScrollRequest::PageRight},
    {Qt::Key_Home, Qt::Horizontal, ScrollRequest::PageLeft},
    {Qt::Key_Left, Qt::Horizontal, ScrollRequest::LineLeft},
    {Qt::Key_Up, Qt::Vertical, ScrollRequest::LineUp},
    {Qt::Key_Right, Qt::Horizontal, ScrollRequest::LineRight},
    {Qt::Key_Down, Qt::Vertical, ScrollRequest::LineDown},
}};

constexpr int kWheelNotch = 120;  // angle units of one notch of the wheel

// How far `angle` units of the wheel scroll, for `line` pixels a line; turning
// the wheel away from the user moves the picture up or left.
int WheelStep(int angle, int line) {
  return -angle * QApplication::wheelScrollLines() * line / kWheelNotch;
}

// Ctrl with = or +, -, and 0: larger, smaller, actual size.
std::optional<int> ZoomOfKey(const QKeyEvent& key, int current) {
  if (!(key.modifiers() & Qt::ControlModifier) || (key.modifiers() & Qt::AltModifier))
    return std::nullopt;
  switch (key.key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus: return NextZoom(current, 1);
    case Qt::Key_Minus: return NextZoom(current, -1);
    case Qt::Key_0: return kActualSize;
    default: return std::nullopt;
  }
}

// Qt's slider actions as the scroll requests of a classic scroll bar.
std::optional<ScrollRequest> RequestOfAction(int action, bool thumbHeld) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollRequest::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollRequest::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollRequest::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollRequest::PageDown;
    case QAbstractSlider::SliderToMinimum: return ScrollRequest::Top;
    case QAbstractSlider::SliderToMaximum: return ScrollRequest::Bottom;
    case QAbstractSlider::SliderMove:
      return thumbHeld ? ScrollRequest::ThumbTrack : ScrollRequest::ThumbPosition;
    default: return std::nullopt;
  }
}

void FillLightGray(QWidget& widget) {
  widget.setAutoFillBackground(true);
  QPalette colours = widget.palette();
  colours.setColor(QPalette::Window, kLightGray);
  widget.setPalette(colours);
}

// The part of the window inside the scroll bars. Its size changes are the
// window's: each one sets the scroll ranges again.
class DisplayClient : public QWidget {
 public:
  explicit DisplayClient(DisplayWindow& owner) : QWidget(&owner), owner_(owner) {
    FillLightGray(*this);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    owner_.paintClient(painter, event->rect());
  }
  void resizeEvent(QResizeEvent*) override { owner_.SetScrollRanges(); }

 private:
  DisplayWindow& owner_;
};

}  // namespace

QSize GetRealClientRect(const QMdiArea& area) { return area.contentsRect().size(); }

DisplayWindow::DisplayWindow(UiState& ui, BMPIMGINFO record, const QString& path)
    : ui_(ui), record_(std::move(record)), path_(path), zoom_(kActualSize), view_(ViewDib(record_)) {
  setObjectName(QLatin1String(kDisplayClass));
  setWindowTitle(ZoomedCaption(path_, zoom_));
  setFocusPolicy(Qt::StrongFocus);
  FillLightGray(*this);
  if (view_) picture_.emplace(*view_);
  client_ = new DisplayClient(*this);
  vbar_ = makeBar(Qt::Vertical);
  hbar_ = makeBar(Qt::Horizontal);
  vbar_->setTracking(false);  // the picture follows the vertical thumb only when let go
  vbar_->setSingleStep(10);   // what the bar's own wheel handling moves by
  layOut();
}

DisplayWindow::~DisplayWindow() {
  if (ui_.hCurrentWnd == this) ui_.hCurrentWnd = nullptr;
}

QScrollBar* DisplayWindow::makeBar(Qt::Orientation orientation) {
  auto* bar = new QScrollBar(orientation, this);
  bar->setFocusPolicy(Qt::NoFocus);
  bar->setContextMenuPolicy(Qt::NoContextMenu);
  bar->setRange(0, 0);
  bar->hide();
  connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
    onBarAction(*bar, action);
  });
  return bar;
}

// Qt has already moved the slider by its own steps; the request decides
// where it goes instead.
void DisplayWindow::onBarAction(QScrollBar& bar, int action) {
  const std::optional<ScrollRequest> request = RequestOfAction(action, bar.isSliderDown());
  if (!request) return;
  const int thumb = bar.sliderPosition();
  bar.setSliderPosition(bar.value());
  if (bar.orientation() == Qt::Vertical) {
    VScroll(*request, thumb);
  } else {
    HScroll(*request, thumb);
  }
}

bool DisplayWindow::InitDIB() {
  hpal_ = CreateDibPalette(record_);
  if (!hpal_) return false;
  SizeWindow(record_.Width, record_.Height);
  return true;
}

void DisplayWindow::SizeWindow(int x, int y) {
  auto* child = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (child == nullptr || child->mdiArea() == nullptr) return;
  const QMargins frame = child->contentsMargins();
  const QSize area = corvane::ui::GetRealClientRect(*child->mdiArea());
  child->resize(std::min(x + frame.left() + frame.right() + 1, area.width()),
                std::min(y + frame.top() + frame.bottom() + 1, area.height()));
  SetScrollRanges();
  client_->update();
}

void DisplayWindow::SetScrollRanges() {
  if (settingRanges_) return;
  const QScopedValueRollback guard(settingRanges_, true);
  const QSize picture = pictureExtent();
  QSize client = GetRealClientRect();
  for (int pass = 0; pass < 2; ++pass) {
    const int vertical = ScrollRangeOf(picture.height(), client.height());
    const int horizontal = ScrollRangeOf(picture.width(), client.width());
    if (vbar_->value() > vertical || hbar_->value() > horizontal) client_->update();
    setRange(*vbar_, vertical);
    setRange(*hbar_, horizontal);
    client = client_->size();
  }
}

QSize DisplayWindow::sizeHint() const {
  const QSize fit = pictureExtent() + QSize(1, 1);
  const auto* child = qobject_cast<const QMdiSubWindow*>(parentWidget());
  if (child == nullptr || child->mdiArea() == nullptr) return fit;
  const QMargins frame = child->contentsMargins();
  const QSize room = corvane::ui::GetRealClientRect(*child->mdiArea()) -
                     QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  return fit.boundedTo(room);
}

QSize DisplayWindow::pictureExtent() const {
  return ZoomedSize(QSize(record_.Width, record_.Height), zoom_);
}

void DisplayWindow::setZoom(int percent, QPoint anchor) {
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  if (percent == zoom_) return;
  const QPointF kept = QPointF(scrollPosition() + anchor) * (static_cast<double>(percent) / zoom_);
  zoom_ = percent;
  setWindowTitle(ZoomedCaption(path_, zoom_));
  SetScrollRanges();
  hbar_->setValue(qRound(kept.x()) - anchor.x());  // the bars keep it inside their ranges
  vbar_->setValue(qRound(kept.y()) - anchor.y());
  client_->update();
}

// A range of 0 hides the bar; a position past the new end comes back to it.
void DisplayWindow::setRange(QScrollBar& bar, int max) {
  bar.setRange(0, max);
  const bool shown = max > 0;
  if (bar.isHidden() != shown) return;
  bar.setVisible(shown);
  layOut();
}

void DisplayWindow::layOut() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int clientWidth = std::max(width() - (vbar_->isHidden() ? 0 : extent), 0);
  const int clientHeight = std::max(height() - (hbar_->isHidden() ? 0 : extent), 0);
  vbar_->setGeometry(clientWidth, 0, extent, clientHeight);
  hbar_->setGeometry(0, clientHeight, clientWidth, extent);
  vbar_->setPageStep(std::max(clientHeight, 1));
  hbar_->setPageStep(std::max(clientWidth, 1));
  client_->setGeometry(0, 0, clientWidth, clientHeight);
}

QPoint DisplayWindow::scrollPosition() const { return {hbar_->value(), vbar_->value()}; }

void DisplayWindow::activated() {
  ui_.szFullFileName = path_;
  if (ui_.hCurrentWnd == this) return;
  ui_.hCurrentWnd = this;
  client_->update();  // it now paints as the current window
}

void DisplayWindow::VScroll(ScrollRequest request, int thumb) {
  moveBy(*vbar_, VerticalScrollStep(request, thumb, vbar_->value()));
}

void DisplayWindow::HScroll(ScrollRequest request, int thumb) {
  moveBy(*hbar_, HorizontalScrollStep(request, thumb, hbar_->value(), client_->width()));
}

void DisplayWindow::scrollTo(QPoint position) {
  moveBy(*hbar_, position.x() - hbar_->value());
  moveBy(*vbar_, position.y() - vbar_->value());
}

// Every way of scrolling ends here: the step kept inside the bar's range,
// and nothing repainted when it comes to nothing.
void DisplayWindow::moveBy(QScrollBar& bar, int step) {
  const int pos = bar.value();
  step = ClampScrollStep(pos, step, bar.minimum(), bar.maximum());
  if (step == 0) return;
  client_->update();
  bar.setValue(pos + step);
}

void DisplayWindow::paintClient(QPainter& painter, const QRect& exposed) {
  AppPaint(painter, exposed, picture_ ? &*picture_ : nullptr, scrollPosition(),
           ui_.hCurrentWnd == this, hpal_.has_value(), zoom_);
}

bool DisplayWindow::event(QEvent* event) {
  if (event->type() != kScrollRequestEvent) return QWidget::event(event);
  const auto& scroll = static_cast<const ScrollRequestEvent&>(*event);
  if (scroll.bar() == Qt::Vertical) {
    VScroll(scroll.request(), 0);
  } else {
    HScroll(scroll.request(), 0);
  }
  return true;
}

// The eight scrolling keys post their request, and an end of scrolling when
// released; nothing else in an MDI child handles them.
bool DisplayWindow::postKeyScroll(const QKeyEvent& key, bool released) {
  const auto found = std::find_if(kKeyScrolls.begin(), kKeyScrolls.end(),
                                  [&](const KeyScroll& entry) { return entry.key == key.key(); });
  if (found == kKeyScrolls.end()) return false;
  QCoreApplication::postEvent(
      this, new ScrollRequestEvent(found->bar, released ? ScrollRequest::EndScroll : found->request));
  return true;
}

bool DisplayWindow::zoomByKey(const QKeyEvent& key) {
  const std::optional<int> percent = ZoomOfKey(key, zoom_);
  if (!percent) return false;
  setZoom(*percent, clientCentre());
  return true;
}

// Ctrl+Home and Ctrl+End go to the picture's top-left and bottom-right
// corners; without Ctrl the keys move a page.
bool DisplayWindow::jumpToCorner(const QKeyEvent& key) {
  if (!(key.modifiers() & Qt::ControlModifier)) return false;
  if (key.key() == Qt::Key_Home) {
    scrollTo({0, 0});
  } else if (key.key() == Qt::Key_End) {
    scrollTo({hbar_->maximum(), vbar_->maximum()});
  } else {
    return false;
  }
  return true;
}

QPoint DisplayWindow::clientCentre() const { return client_->rect().center(); }

void DisplayWindow::keyPressEvent(QKeyEvent* event) {
  if (zoomByKey(*event) || jumpToCorner(*event) || postKeyScroll(*event, false)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DisplayWindow::keyReleaseEvent(QKeyEvent* event) {
  if (postKeyScroll(*event, true)) {
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void DisplayWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

// The wheel scrolls down and up, sideways with Shift or a tilting wheel, by
// the lines the desktop sets per notch; with Ctrl it zooms about the pointer.
void DisplayWindow::wheelEvent(QWheelEvent* event) {
  event->accept();
  const QPoint angle = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    zoomWheel_ += angle.y();
    const int notches = zoomWheel_ / kWheelNotch;
    zoomWheel_ %= kWheelNotch;
    if (notches != 0) setZoom(NextZoom(zoom_, notches), event->position().toPoint());
    return;
  }
  const bool sideways = event->modifiers() & Qt::ShiftModifier;
  const int across = angle.x() + (sideways ? angle.y() : 0);
  const int down = sideways ? 0 : angle.y();
  moveBy(*hbar_, WheelStep(across, HorizontalScrollStep(ScrollRequest::LineRight, 0, 0,
                                                          client_->width())));
  moveBy(*vbar_, WheelStep(down, VerticalScrollStep(ScrollRequest::LineDown, 0, 0)));
}

}  // namespace corvane::ui
