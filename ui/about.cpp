/*
 * Builds a fixed-layout message box in dialog units and runs it until its one button ends it. The
 * constructor takes one set of base units from the dialog's font and uses it for the labels, the
 * button and the box itself, so they all scale together.
 */
#include "ui/about.h"

#include <QLabel>
#include <QPushButton>

#include <array>

#include "ui/dialog_units.h"
#include "ui/window_classes.h"

namespace corvane::ui {
namespace {

// One label per line, ten dialog units apart, as the box has always been laid
// out; blank entries keep a line free.
constexpr std::array<const char*, 11> kDescription = {
    "This package displays and compresses grayscale images of any",
    "kind with 256 levels of gray. Its quantization has been",
    "designed for the compression of fingerprint images, and the",
    "mathematics behind it is the theory of wavelets.",
    "",
    "Versions to come will add the scanning and printing of",
    "images, image enhancement, an image database and the",
    "exchange of images over a network.",
    "",
    "",
    "",
};

constexpr int kLineUnits = 10;

QLabel* AddLabel(QDialog& box, DialogBaseUnits base, const QString& text, QRect units) {
  auto* label = new QLabel(text, &box);
  label->setGeometry(MapDialogRect(base, units.x(), units.y(), units.width(), units.height()));
  return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QString::number(kAboutDialogId));
  setWindowTitle(QLatin1String(kFrameCaption));
  const DialogBaseUnits base = BaseUnitsOf(font());

  QLabel* name = AddLabel(*this, base, QStringLiteral("Corvane version 0.1"), QRect(6, 10, 244, 12));
  name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  int y = 62;
  // The top of each label moves down from 62 by ten units; the eleventh starts at 162 and ends at
  // 170, just above the button at 172. A twelfth entry would start at 172 and overlap the button.
  for (const char* line : kDescription) {
    AddLabel(*this, base, QString::fromLatin1(line), QRect(6, y, 244, 8));
    y += kLineUnits;
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(MapDialogRect(base, 100, 172, 50, 12));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });

  PlaceDialog(*this, owner, base, QRect(30, 10, 250, 187));
}

void About(QWidget* owner) {
  AboutBox box(owner);
  // Set before exec(), which would otherwise make the box application modal and block the windows
  // unrelated to the owner too.
  box.setWindowModality(Qt::WindowModal);
  box.exec();
}

}  // namespace corvane::ui
