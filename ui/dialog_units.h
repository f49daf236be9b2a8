// Dialog layouts are given in dialog units, a quarter of the dialog font's
// average character width across and an eighth of its height down, so they
// scale with the font.
#pragma once

#include <QRect>

class QFont;

namespace corvane::ui {

struct DialogBaseUnits {
  int charWidth = 0;   // average width of the letters
  int charHeight = 0;  // height of the character cell
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// A rectangle in dialog units, converted to pixels.
QRect MapDialogRect(DialogBaseUnits base, int x, int y, int width, int height);

}  // namespace corvane::ui

class QDialog;
class QWidget;

namespace corvane::ui {

// Gives `dialog` the client size of `units` and puts it at the units'
// offset from the top-left corner of `owner`'s client area.
void PlaceDialog(QDialog& dialog, const QWidget* owner, DialogBaseUnits base, QRect units);

}  // namespace corvane::ui
