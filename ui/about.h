// The About box: the product's name, version and what it is for.
#pragma once

#include <QDialog>

namespace corvane::ui {

inline constexpr int kAboutDialogId = 806;

class AboutBox : public QDialog {
 public:
  explicit AboutBox(QWidget* owner);

  // Only OK (or Enter) closes the box; Escape and the window's close request
  // are turned away.
  void reject() override {}
};

// Runs the About box modally over `owner` until the user presses OK.
void About(QWidget* owner);

}  // namespace corvane::ui
