#include "ui/viewer_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace corvane::ui {
namespace {

constexpr int kThumbInset = 2;  // pixels of track left beside the thumb
constexpr qreal kThumbRadius = 3.0;

QColor ThumbColour(const QStyleOptionSlider& bar) {
  if ((bar.activeSubControls & QStyle::SC_ScrollBarSlider) && (bar.state & QStyle::State_Sunken))
    return kThumbPressed;
  if ((bar.activeSubControls & QStyle::SC_ScrollBarSlider) && (bar.state & QStyle::State_MouseOver))
    return kThumbHovered;
  return kThumbGray;
}

}  // namespace

ViewerStyle::ViewerStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Fusion draws the whole bar; the thumb is then painted over in a colour
// that stands out from the track.
void ViewerStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || bar == nullptr || !(bar->state & State_Enabled)) return;
  if (bar->minimum == bar->maximum) return;  // no thumb to show
  QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
  thumb = bar->orientation == Qt::Horizontal ? thumb.adjusted(0, kThumbInset, 0, -kThumbInset)
                                             : thumb.adjusted(kThumbInset, 0, -kThumbInset, 0);
  if (thumb.isEmpty()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(ThumbColour(*bar));
  painter->drawRoundedRect(QRectF(thumb), kThumbRadius, kThumbRadius);
  painter->restore();
}

}  // namespace corvane::ui
