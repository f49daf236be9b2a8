#include "ui/dialog_units.h"

#include <QDialog>
#include <QFontMetrics>

namespace corvane::ui {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  // The mean advance over both alphabets, which tracks the look of ordinary
  // text better than the font's declared average width.
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetrics metrics(font);
  const int letters = static_cast<int>(kLetters.size());
  const int width = (metrics.horizontalAdvance(kLetters) + letters / 2) / letters;
  return {width, metrics.height()};
}

QRect MapDialogRect(DialogBaseUnits base, int x, int y, int width, int height) {
  return QRect(x * base.charWidth / 4, y * base.charHeight / 8, width * base.charWidth / 4,
               height * base.charHeight / 8);
}

}  // namespace corvane::ui

namespace corvane::ui {

void PlaceDialog(QDialog& dialog, const QWidget* owner, DialogBaseUnits base, QRect units) {
  const QRect pixels = MapDialogRect(base, units.x(), units.y(), units.width(), units.height());
  dialog.setFixedSize(pixels.size());
  if (owner != nullptr) dialog.move(owner->mapToGlobal(QPoint(0, 0)) + pixels.topLeft());
}

}  // namespace corvane::ui
