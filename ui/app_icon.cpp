#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace corvane::ui {

QIcon MakeAppIcon() {
  QPixmap picture(32, 32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(64, 64, 64), 1.6));
  // Nested arcs, open at the bottom like the ridges around a fingertip's core.
  const QPointF core(16.0, 17.0);
  for (int ring = 1; ring <= 6; ++ring) {
    const double rx = 2.2 * ring;
    const double ry = 2.6 * ring;
    painter.drawArc(QRectF(core.x() - rx, core.y() - ry, 2 * rx, 2 * ry), -40 * 16, 260 * 16);
  }
  painter.end();
  return QIcon(picture);
}

}  // namespace corvane::ui
