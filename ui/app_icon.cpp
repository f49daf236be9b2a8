#include "ui/app_icon.h"

#include <QPainter>

namespace corvane::ui {
namespace {

constexpr int kDrawnSize = 32;

}  // namespace

QImage AppIconImage(int size) {
  QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(static_cast<double>(size) / kDrawnSize, static_cast<double>(size) / kDrawnSize);
  // A light tile, so the ridges read on dark panels as well as light ones.
  painter.setPen(QPen(QColor(150, 150, 150), 1.0));
  painter.setBrush(QColor(248, 248, 248));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 31.0, 31.0), 5.0, 5.0);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(64, 64, 64), 1.6, Qt::SolidLine, Qt::RoundCap));
  // Nested arcs, open at the bottom like the ridges around a fingertip's core.
  const QPointF core(16.0, 17.5);
  for (int ring = 1; ring <= 5; ++ring) {
    const double rx = 2.3 * ring;
    const double ry = 2.6 * ring;
    painter.drawArc(QRectF(core.x() - rx, core.y() - ry, 2 * rx, 2 * ry), -40 * 16, 260 * 16);
  }
  painter.end();
  return picture;
}

QIcon MakeAppIcon() {
  QIcon icon;
  for (const int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

}  // namespace corvane::ui
