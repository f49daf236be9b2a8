// The compression factor dialog: a scroll bar from 1 to 100 that sets Rate,
// and with it the quantizer scale `quality`, when the user confirms.
#pragma once

#include <QDialog>

#include <cstdint>

#include "ui/app_state.h"
#include "ui/scroll_request.h"

class QLabel;
class QPushButton;
class QScrollBar;

namespace corvane::ui {

// Identifiers of the dialog and its controls; each control carries its
// identifier as its object name.
inline constexpr int kCompOptDialogId = 120;
inline constexpr int kFactorScrollBarId = 2003;
inline constexpr int kFactorTextId = 2004;
inline constexpr int kOkId = 1;
inline constexpr int kCancelId = 2;

// The factor after one request on the factor `current`, always in 1 to 100.
// Line steps move by 1 and page steps by 2; the thumb requests take
// `thumbPosition`; the far left and right go to 1 and 100.
std::int16_t NextFactor(std::int16_t current, ScrollRequest request, int thumbPosition);

class CompressFactorDialog : public QDialog {
 public:
  // Clamps state.Rate to 1..100 at once, even if the dialog is then cancelled.
  CompressFactorDialog(AppState& state, QWidget* owner);

  std::int16_t factor() const { return nTemp_; }  // the one being edited
  QScrollBar* scrollBar() const { return scrollBar_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildControls();
  void onScrollAction(int action);
  void showFactor();
  void confirm();

  AppState& state_;
  std::int16_t nTemp_;
  QScrollBar* scrollBar_ = nullptr;
  QLabel* factorText_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally over `owner`; 1 after OK, 0 after Cancel.
int CompOption(QWidget* owner, AppState& state);

}  // namespace corvane::ui
