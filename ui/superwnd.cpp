#include "ui/superwnd.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "ui/stock_colors.h"
#include "ui/window_classes.h"

namespace corvane::ui {
namespace {

constexpr int kPanelCellHeight = 14;

// Each panel holds the font it paints with, so the font lives exactly as long
// as some panel needs it.
std::weak_ptr<const QFont> gPanelFont;

// The face asked for does not exist; the style hint brings the system's
// sans-serif instead. Qt sizes fonts by their em, so step down until the
// whole character cell (ascent plus descent) fits the 14 pixels.
QFont MakePanelFont() {
  QFont font(QStringLiteral("SuperFont"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Normal);
  for (int pixels = kPanelCellHeight; pixels > 1; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= kPanelCellHeight) break;
  }
  return font;
}

// Pen movement with the end point left undrawn: the corners of the box are
// exact this way. Only the horizontal and vertical lines of the box occur.
class LinePen {
 public:
  LinePen(QPainter& painter, QPoint start) : painter_(painter), at_(start) {}

  void setColor(const QColor& color) { color_ = color; }

  void lineTo(QPoint end) {
    const QPoint step((end.x() > at_.x()) - (end.x() < at_.x()),
                      (end.y() > at_.y()) - (end.y() < at_.y()));
    if (step != QPoint(0, 0)) {
      const QPoint last = end - step;
      painter_.fillRect(QRect(QPoint(std::min(at_.x(), last.x()), std::min(at_.y(), last.y())),
                              QPoint(std::max(at_.x(), last.x()), std::max(at_.y(), last.y()))),
                        color_);
    }
    at_ = end;
  }

 private:
  QPainter& painter_;
  QPoint at_;
  QColor color_ = Qt::white;
};

int TextFlagsOf(std::uint8_t format) {
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  if (format & kPanelCentred) {
    alignment = Qt::AlignHCenter | Qt::AlignTop;
  } else if (format & kPanelRight) {
    alignment = Qt::AlignRight | Qt::AlignTop;
  }
  return static_cast<int>(alignment.toInt());
}

}  // namespace

std::shared_ptr<const QFont> PanelFont() {
  std::shared_ptr<const QFont> font = gPanelFont.lock();
  if (font) return font;
  font = std::make_shared<const QFont>(MakePanelFont());
  gPanelFont = font;
  return font;
}

void FramePaint(QPainter& painter, QSize size, const QString& text, std::uint8_t format,
                const QFont& font) {
  const int W = size.width();
  const int H = size.height();
  const int d = H / 10 + 1;
  painter.fillRect(QRect(QPoint(0, 0), size), kLightGray);
  painter.setFont(font);

  LinePen pen(painter, QPoint(0, 0));
  pen.lineTo(QPoint(W, 0));

  const int L = 3 * d, T = d, R = W - 3 * d, B = H - d;
  LinePen box(painter, QPoint(L, B));
  box.lineTo(QPoint(R, B));
  box.lineTo(QPoint(R, T));
  box.setColor(kShadowGray);
  box.lineTo(QPoint(L, T));
  box.lineTo(QPoint(L, B));

  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.drawText(QRect(QPoint(L, T + 1), QPoint(R - 1, B - 1)), TextFlagsOf(format),
                   text.left(kPanelTextLimit));
}

StatusPanel::StatusPanel(std::uint8_t format, const QString& text, QWidget* parent)
    : QWidget(parent), format_(format), text_(text) {
  setObjectName(QLatin1String(kPanelClass));
  setCursor(Qt::ArrowCursor);
}

StatusPanel::~StatusPanel() = default;

void StatusPanel::setText(const QString& text) {
  text_ = text;
  update();
}

void StatusPanel::paintEvent(QPaintEvent* /*event*/) {
  if (!font_) font_ = PanelFont();
  QPainter painter(this);
  FramePaint(painter, size(), text_, format_, *font_);
}

}  // namespace corvane::ui
