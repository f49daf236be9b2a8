/*
 * Lets the user pick a compression factor with a scroll bar and hands it to the caller's AppState
 * when OK is pressed. Slider actions are translated into scroll requests, NextFactor turns the
 * request into a new factor, and showFactor puts that factor back on the bar and in the text. The
 * working value is kept in nTemp_, so moves of the bar reach the shared state only through
 * confirm().
 */
#include "ui/compopt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <optional>

#include "ui/dialog_units.h"

namespace corvane::ui {
namespace {

// Gives the signed change for the relative requests. The ends and the thumb requests are absolute,
// and NextFactor settles them before it gets here.
int StepOf(ScrollRequest request) {
  switch (request) {
    case ScrollRequest::LineLeft: return -1;
    case ScrollRequest::LineRight: return 1;
    case ScrollRequest::PageLeft: return -2;
    case ScrollRequest::PageRight: return 2;
    default: return 0;
  }
}

// Takes an int and clamps before narrowing, so a sum or slider position beyond 16 bits cannot wrap
// into the valid range.
std::int16_t ClampFactor(int factor) {
  return static_cast<std::int16_t>(std::clamp<int>(factor, kMinRate, kMaxRate));
}

// Qt's slider actions in the terms of the dialog's scroll requests.
std::optional<ScrollRequest> RequestOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollRequest::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollRequest::LineRight;
    case QAbstractSlider::SliderPageStepSub: return ScrollRequest::PageLeft;
    case QAbstractSlider::SliderPageStepAdd: return ScrollRequest::PageRight;
    case QAbstractSlider::SliderToMinimum: return ScrollRequest::LeftEnd;
    case QAbstractSlider::SliderToMaximum: return ScrollRequest::RightEnd;
    case QAbstractSlider::SliderMove: return ScrollRequest::ThumbTrack;
    default: return std::nullopt;
  }
}

void SetControlId(QWidget& control, int id) { control.setObjectName(QString::number(id)); }

// Keys move the thumb as on the classic scroll bar control: Left, Up and
// Page Up towards the left end, Right, Down and Page Down towards the right.
// Qt's scroll bars invert their controls, which turns Left and Right around
// on a horizontal bar, and take Up and Page Up as increases.
class FactorScrollBar : public QScrollBar {
 public:
  explicit FactorScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setInvertedControls(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Up: triggerAction(SliderSingleStepSub); break;
      case Qt::Key_Down: triggerAction(SliderSingleStepAdd); break;
      case Qt::Key_PageUp: triggerAction(SliderPageStepSub); break;
      case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); break;
      // Left and Right are left to Qt, which moves them the right way once the controls are not
      // inverted. The keys above use triggerAction, so they emit actionTriggered just as mouse
      // clicks do.
      default: QScrollBar::keyPressEvent(event); break;
    }
  }
};

}  // namespace

// Line and page steps start from `current` and ignore `thumbPosition`; only the two thumb requests
// read it. From 15, PageRight gives 17, and a page step from one below kMaxRate stops at kMaxRate.
std::int16_t NextFactor(std::int16_t current, ScrollRequest request, int thumbPosition) {
  switch (request) {
    case ScrollRequest::ThumbPosition:
    case ScrollRequest::ThumbTrack: return ClampFactor(thumbPosition);
    case ScrollRequest::LeftEnd: return kMinRate;
    case ScrollRequest::RightEnd: return kMaxRate;
    default: return ClampFactor(current + StepOf(request));
  }
}

CompressFactorDialog::CompressFactorDialog(AppState& state, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      state_(state),
      nTemp_(ClampFactor(state.Rate)) {
  // The clamped rate is written back at once, so a value that was out of range stays corrected
  // even after CANCEL.
  state_.Rate = nTemp_;
  SetControlId(*this, kCompOptDialogId);
  setWindowTitle(QStringLiteral("Compress Factor Option"));
  // Must come before showFactor() and setFocus(), which use the scroll bar and label created here.
  buildControls();
  PlaceDialog(*this, owner, BaseUnitsOf(font()), QRect(45, 30, 110, 64));
  showFactor();
  scrollBar_->setFocus();
}

void CompressFactorDialog::buildControls() {
  const DialogBaseUnits base = BaseUnitsOf(font());
  const auto place = [&](QWidget& control, int id, QRect units) {
    SetControlId(control, id);
    control.setGeometry(MapDialogRect(base, units.x(), units.y(), units.width(), units.height()));
  };

  scrollBar_ = new FactorScrollBar(this);
  scrollBar_->setRange(kMinRate, kMaxRate);
  scrollBar_->setSingleStep(1);
  scrollBar_->setPageStep(2);
  // With tracking on, dragging the thumb reports SliderMove through actionTriggered, so the number
  // follows the drag and not just the release.
  scrollBar_->setTracking(true);
  scrollBar_->setFocusPolicy(Qt::StrongFocus);
  place(*scrollBar_, kFactorScrollBarId, QRect(7, 15, 97, 9));
  connect(scrollBar_, &QScrollBar::actionTriggered, this,
          [this](int action) { onScrollAction(action); });
  connect(scrollBar_, &QScrollBar::sliderReleased, this, [this] {
    nTemp_ = NextFactor(nTemp_, ScrollRequest::ThumbPosition, scrollBar_->sliderPosition());
    showFactor();
  });

  place(*new QLabel(QStringLiteral("Compress Ratio:"), this), -1, QRect(8, 26, 55, 10));
  factorText_ = new QLabel(this);
  place(*factorText_, kFactorTextId, QRect(65, 26, 30, 10));

  ok_ = new QPushButton(QStringLiteral("&OK"), this);
  cancel_ = new QPushButton(QStringLiteral("&CANCEL"), this);
  for (QPushButton* button : {ok_, cancel_}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and would then take Enter
    // themselves. With both flags off, the key passes on to the dialog's keyPressEvent.
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  place(*ok_, kOkId, QRect(13, 46, 35, 12));
  place(*cancel_, kCancelId, QRect(62, 46, 35, 12));
  connect(ok_, &QPushButton::clicked, this, [this] { confirm(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(0); });
}

void CompressFactorDialog::onScrollAction(int action) {
  const std::optional<ScrollRequest> request = RequestOf(action);
  if (!request) return;
  // Qt emits actionTriggered after moving the slider position but before setting the value from
  // it. The position that showFactor() sets here is therefore the one the bar keeps.
  nTemp_ = NextFactor(nTemp_, *request, scrollBar_->sliderPosition());
  showFactor();
}

void CompressFactorDialog::showFactor() {
  scrollBar_->setSliderPosition(nTemp_);
  factorText_->setText(QString::number(nTemp_));
}

void CompressFactorDialog::confirm() {
  // The rate and its quality are stored together, so the codec's setting matches the factor shown.
  // CANCEL skips both and ends with 0.
  state_.Rate = std::max(nTemp_, kMinRate);
  state_.quality = QualityForRate(state_.Rate);
  done(1);
}

// With neither button the default, Enter works as the dialog manager does:
// it presses the button that has the focus, and OK anywhere else.
void CompressFactorDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  if (cancel_->hasFocus()) {
    cancel_->click();
  } else {
    ok_->click();
  }
}

// Returns 1 after OK, with the new factor in `state`, and 0 after CANCEL. The dialog writes
// through a reference to `state`, which has to outlive this call.
int CompOption(QWidget* owner, AppState& state) {
  CompressFactorDialog dialog(state, owner);
  dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

}  // namespace corvane::ui
