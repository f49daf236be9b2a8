// The compression factor dialog and the About box, on their own and opened
// from the frame's menu.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ui/about.h"
#include "ui/compopt.h"
#include "ui/dialog_units.h"
#include "ui/vrekmain.h"
#include "ui/wfmain.h"

using namespace corvane;
using namespace corvane::ui;

namespace {

// One thing the user does to the scroll bar: a slider action, or dragging
// the thumb to `position`.
struct ScrollStep {
  // SliderMove means a drag. The other actions go to the scroll bar's triggerAction unchanged.
  QAbstractSlider::SliderAction action;
  // Apply reads this for SliderMove only, so the constants below leave it at 0.
  int position = 0;
};

const ScrollStep kLineRight{QAbstractSlider::SliderSingleStepAdd};
const ScrollStep kLineLeft{QAbstractSlider::SliderSingleStepSub};
const ScrollStep kPageRight{QAbstractSlider::SliderPageStepAdd};
const ScrollStep kPageLeft{QAbstractSlider::SliderPageStepSub};
const ScrollStep kHome{QAbstractSlider::SliderToMinimum};
const ScrollStep kEnd{QAbstractSlider::SliderToMaximum};
ScrollStep DragTo(int position) { return {QAbstractSlider::SliderMove, position}; }

// Ok and EnterOnScrollBar are expected to confirm, the other two to cancel. factorSteps derives
// the expected dialog result from this split.
enum class Closing { Ok, Cancel, Escape, EnterOnScrollBar };

void Apply(QScrollBar& bar, const ScrollStep& step) {
  if (step.action == QAbstractSlider::SliderMove) {
    // While the slider is down, setSliderPosition emits sliderMoved as a mouse drag does. Setting
    // the value directly would skip that signal and test a different path.
    bar.setSliderDown(true);
    bar.setSliderPosition(step.position);
    bar.setSliderDown(false);
  } else {
    bar.triggerAction(step.action);
  }
}

void Close(CompressFactorDialog& dialog, Closing closing) {
  switch (closing) {
    // The buttons are found by object name, which is the control's number as text: "1" confirms
    // and "2" cancels.
    case Closing::Ok: dialog.findChild<QPushButton*>("1")->click(); break;
    case Closing::Cancel: dialog.findChild<QPushButton*>("2")->click(); break;
    // The keys go to the scroll bar because it holds the focus when the dialog opens. It has no
    // use for Escape or Return itself, so they have to take effect in the dialog.
    case Closing::Escape: QTest::keyClick(dialog.scrollBar(), Qt::Key_Escape); break;
    case Closing::EnterOnScrollBar: QTest::keyClick(dialog.scrollBar(), Qt::Key_Return); break;
  }
}

// Runs `interact` on the modal dialog that `open` brings up, once it shows.
void WithModalDialog(const std::function<void()>& open,
                     const std::function<void(QWidget&)>& interact) {
  bool done = false;
  QTimer poll;
  // `open` does not return while the dialog is up, so the timer reaches it from within the
  // dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || done) return;
    // Set before `interact`, whose key presses and clicks may process events and let another tick
    // in.
    done = true;
    interact(*modal);
    // A failed check must not leave the modal loop waiting for a click.
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && dialog->isVisible())
      dialog->done(-1);
  });
  poll.start(10);
  open();
  QVERIFY(done);
}

// Given to Application as its message handler, so an unexpected message is recorded as a test
// failure with its text instead of waiting for an answer.
void NoMessageExpected(const std::string& text, const std::string&, MessageStyle) {
  QFAIL(text.c_str());
}

// Searches the items directly under each menu of the menu bar, not any submenus. An item without
// data reads as 0, so `command` must not be 0, and each entry of the bar must have a menu.
QAction* MenuAction(FrameWindow& frame, int command) {
  for (QAction* popup : frame.menuBar()->actions())
    for (QAction* item : popup->menu()->actions())
      if (item->data().toInt() == command) return item;
  return nullptr;
}

bool TextFits(const QLabel& label) {
  // The text is measured as a single line in the label's own font, so the check follows whatever
  // font the system supplies.
  return label.fontMetrics().horizontalAdvance(label.text()) <= label.width();
}

}  // namespace

// A type has to be known to Qt's meta-type system before addColumn and QFETCH can carry it through
// a data row.
Q_DECLARE_METATYPE(QList<ScrollStep>)
Q_DECLARE_METATYPE(Closing)

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogUnits_data();
  void dialogUnits();
  void factorDialogLayout();
  void factorSteps_data();
  void factorSteps();
  void factorFromTheMenu();
  void aboutBoxClosesOnlyWithOk();
  void aboutFromTheMenu();
};

void DialogsTest::dialogUnits_data() {
  QTest::addColumn<int>("charWidth");
  QTest::addColumn<int>("charHeight");
  QTest::addColumn<QRect>("units");
  QTest::addColumn<QRect>("pixels");

  // Horizontal units are quarters of the character width and vertical ones eighths of its height.
  // Here both come to 2 pixels: 7 * 8 / 4 = 14 and 15 * 16 / 8 = 30.
  QTest::newRow("8x16 doubles") << 8 << 16 << QRect(7, 15, 97, 9) << QRect(14, 30, 194, 18);
  // The fractions are dropped: 45 * 7 / 4 = 78.75 gives 78, 30 * 15 / 8 = 56.25 gives 56, and 110
  // * 7 / 4 = 192.5 gives 192.
  QTest::newRow("7x15 rounds down") << 7 << 15 << QRect(45, 30, 110, 64) << QRect(78, 56, 192, 120);
}

void DialogsTest::dialogUnits() {
  QFETCH(int, charWidth);
  QFETCH(int, charHeight);
  QFETCH(QRect, units);
  QFETCH(QRect, pixels);
  QCOMPARE(MapDialogRect({charWidth, charHeight}, units.x(), units.y(), units.width(),
                         units.height()),
           pixels);
}

void DialogsTest::factorDialogLayout() {
  AppState state;
  CompressFactorDialog dialog(state, nullptr);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // The expected sizes are computed from the font the dialog really has, so the layout checks hold
  // on systems with different fonts.
  const DialogBaseUnits base = BaseUnitsOf(dialog.font());

  QCOMPARE(dialog.windowTitle(), QStringLiteral("Compress Factor Option"));
  QCOMPARE(dialog.size(), MapDialogRect(base, 0, 0, 110, 64).size());
  QScrollBar* bar = dialog.findChild<QScrollBar*>("2003");
  QVERIFY(bar != nullptr);
  QCOMPARE(bar->orientation(), Qt::Horizontal);
  QCOMPARE(bar->minimum(), 1);
  QCOMPARE(bar->maximum(), 100);
  QCOMPARE(bar->geometry(), MapDialogRect(base, 7, 15, 97, 9));
  QCOMPARE(dialog.focusWidget(), bar);

  const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
  QCOMPARE(labels.size(), 2);
  QCOMPARE(labels[0]->text(), QStringLiteral("Compress Ratio:"));
  // The state was not touched before the dialog was made, so 15 is the factor that a new AppState
  // starts with.
  QCOMPARE(dialog.findChild<QLabel*>("2004")->text(), QStringLiteral("15"));

  const auto* ok = dialog.findChild<QPushButton*>("1");
  const auto* cancel = dialog.findChild<QPushButton*>("2");
  QCOMPARE(ok->text(), QStringLiteral("&OK"));
  QCOMPARE(cancel->text(), QStringLiteral("&CANCEL"));
  // Neither button reacts to Enter as a default button would, so Enter on the scroll bar depends
  // on the dialog's own handling, which factorSteps covers.
  for (const QPushButton* button : {ok, cancel}) {
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
}

void DialogsTest::factorSteps_data() {
  QTest::addColumn<int>("startRate");
  QTest::addColumn<QList<ScrollStep>>("steps");
  QTest::addColumn<Closing>("closing");
  QTest::addColumn<int>("shown");
  QTest::addColumn<int>("rate");
  QTest::addColumn<double>("quality");

  // The quality of a new AppState. It is also what factor 15 gives, 1 / (15 / 10 + 1) = 1 / 2.5,
  // and the cancelled rows expect it untouched.
  const double startQuality = 0.4;
  QTest::newRow("OK at 15 keeps exactly 0.4")
      << 15 << QList<ScrollStep>{} << Closing::Ok << 15 << 15 << 0.4;
  QTest::newRow("OK at 100 gives 1/11")
      << 98 << QList<ScrollStep>{kLineRight, kLineRight} << Closing::Ok << 100 << 100
      << 1.0 / (100 / 10.0 + 1.0);
  QTest::newRow("line right at 100 stays")
      << 100 << QList<ScrollStep>{kLineRight} << Closing::Ok << 100 << 100 << 1.0 / 11.0;
  QTest::newRow("line left at 1 stays")
      << 1 << QList<ScrollStep>{kLineLeft} << Closing::Ok << 1 << 1 << 1.0 / 1.1;
  // 19 goes to 20, 21 and back to 20, and 1 / (20 / 10 + 1) is 1 / 3.
  QTest::newRow("line steps move by 1")
      << 19 << QList<ScrollStep>{kLineRight, kLineRight, kLineLeft} << Closing::Ok << 20 << 20
      << 1.0 / 3.0;
  // 8 goes to 10, 12 and back to 10, which gives 1 / (1 + 1) = 0.5.
  QTest::newRow("page steps move by 2")
      << 8 << QList<ScrollStep>{kPageRight, kPageRight, kPageLeft} << Closing::Ok << 10 << 10
      << 0.5;
  QTest::newRow("page left clamps at 1")
      << 2 << QList<ScrollStep>{kPageLeft} << Closing::Ok << 1 << 1 << 1.0 / 1.1;
  QTest::newRow("page right clamps at 100")
      << 99 << QList<ScrollStep>{kPageRight} << Closing::Ok << 100 << 100 << 1.0 / 11.0;
  // Only the last position counts: 5 gives 1 / (0.5 + 1) = 2 / 3.
  QTest::newRow("the number follows the dragged thumb")
      << 15 << QList<ScrollStep>{DragTo(40), DragTo(5)} << Closing::Ok << 5 << 5 << 2.0 / 3.0;
  // 50 goes to 1, 2, 100 and then 99, which gives 1 / (9.9 + 1) = 1 / 10.9.
  QTest::newRow("Home and End go to the ends")
      << 50 << QList<ScrollStep>{kHome, kLineRight, kEnd, kLineLeft} << Closing::Ok << 99 << 99
      << 1.0 / 10.9;
  // The number on display follows the steps to 50 while the stored factor stays 15, so the state
  // is written only on confirmation.
  QTest::newRow("Cancel keeps the old factor")
      << 15 << QList<ScrollStep>{kLineRight, DragTo(50)} << Closing::Cancel << 50 << 15
      << startQuality;
  QTest::newRow("Escape cancels")
      << 15 << QList<ScrollStep>{kPageRight} << Closing::Escape << 17 << 15 << startQuality;
  QTest::newRow("Enter on the scroll bar confirms")
      << 15 << QList<ScrollStep>{kLineRight} << Closing::EnterOnScrollBar << 16 << 16
      << 1.0 / 2.6;
  // The out-of-range factor is corrected in the state itself, so Rate ends at 100 even after
  // Cancel. The quality is not recomputed and keeps its starting value.
  QTest::newRow("a factor above 100 is clamped even when cancelled")
      << 250 << QList<ScrollStep>{} << Closing::Cancel << 100 << 100 << startQuality;
  QTest::newRow("a factor below 1 is clamped even when cancelled")
      << 0 << QList<ScrollStep>{} << Closing::Cancel << 1 << 1 << startQuality;
}

void DialogsTest::factorSteps() {
  QFETCH(int, startRate);
  QFETCH(QList<ScrollStep>, steps);
  QFETCH(Closing, closing);
  QFETCH(int, shown);
  QFETCH(int, rate);
  QFETCH(double, quality);

  AppState state;
  state.Rate = static_cast<std::int16_t>(startRate);
  CompressFactorDialog dialog(state, nullptr);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  for (const ScrollStep& step : steps) Apply(*dialog.scrollBar(), step);

  // The label and the scroll bar are compared before closing, because a cancelled dialog leaves no
  // trace of the number in the state.
  QCOMPARE(dialog.findChild<QLabel*>("2004")->text(), QString::number(shown));
  QCOMPARE(dialog.scrollBar()->value(), shown);
  Close(dialog, closing);

  QVERIFY(!dialog.isVisible());
  const bool confirmed = closing == Closing::Ok || closing == Closing::EnterOnScrollBar;
  QCOMPARE(dialog.result(), confirmed ? 1 : 0);
  QCOMPARE(state.Rate, rate);
  // Exact: the quantizer's bin widths are truncated from this value.
  if (rate == 15 || rate == 100 || !confirmed) {
    // Seventeen significant digits tell any two doubles apart, so the failure text shows even a
    // difference in the last bit.
    QVERIFY2(state.quality == quality, qPrintable(QString::number(state.quality, 'g', 17)));
  } else {
    QCOMPARE(state.quality, quality);
  }
}

void DialogsTest::factorFromTheMenu() {
  QTemporaryDir runtime;
  // The lock file lies in a folder of this test's own, so the application shares no lock with
  // another running copy.
  Application application({runtime.filePath("corvane.lock"), NoMessageExpected, {}});
  QVERIFY(application.InitKRT());
  QAction* factor = MenuAction(*application.frame(), 120);
  QVERIFY(factor != nullptr);

  // trigger blocks until the dialog closes. In the meantime the keys take the factor from 15 to
  // 17, then by 2, 1 and 1 down to 13, up by 2 and 1 to 16, and by two single steps back to 14.
  WithModalDialog([&] { factor->trigger(); }, [](QWidget& dialog) {
    auto* bar = dialog.findChild<QScrollBar*>("2003");
    QCOMPARE(bar->value(), 15);
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(dialog.findChild<QLabel*>("2004")->text(), QStringLiteral("17"));
    QTest::keyClick(bar, Qt::Key_PageUp);  // towards the left end
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_Up);
    QCOMPARE(dialog.findChild<QLabel*>("2004")->text(), QStringLiteral("13"));
    QTest::keyClick(bar, Qt::Key_PageDown);
    QTest::keyClick(bar, Qt::Key_Down);
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_Left);
    dialog.findChild<QPushButton*>("1")->click();
  });
  QCOMPARE(application.state().Rate, 14);
  // 14 gives 1 / (14 / 10 + 1) = 1 / 2.4.
  QCOMPARE(application.state().quality, 1.0 / 2.4);

  // The next opening starts from the confirmed factor; Cancel keeps it.
  WithModalDialog([&] { factor->trigger(); }, [](QWidget& dialog) {
    auto* bar = dialog.findChild<QScrollBar*>("2003");
    QCOMPARE(bar->value(), 14);
    // End moves the thumb to 100, so if Cancel stored anything, the checks below would see a
    // factor other than 14.
    QTest::keyClick(bar, Qt::Key_End);
    dialog.findChild<QPushButton*>("2")->click();
  });
  QCOMPARE(application.state().Rate, 14);
  QCOMPARE(application.state().quality, 1.0 / 2.4);
}

void DialogsTest::aboutBoxClosesOnlyWithOk() {
  AboutBox box(nullptr);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  const DialogBaseUnits base = BaseUnitsOf(box.font());

  QCOMPARE(box.windowTitle(), QStringLiteral("Corvane Compression"));
  QCOMPARE(box.size(), MapDialogRect(base, 0, 0, 250, 187).size());
  const QList<QLabel*> labels = box.findChildren<QLabel*>();
  QVERIFY(!labels.isEmpty());
  QCOMPARE(labels[0]->text(), QStringLiteral("Corvane version 0.1"));
  QVERIFY(labels[0]->alignment() & Qt::AlignHCenter);
  // The box is laid out in dialog units, so its labels scale with the font. This catches a text
  // that is still too wide for its label.
  for (const QLabel* label : labels) QVERIFY2(TextFits(*label), qPrintable(label->text()));
  const auto* ok = box.findChild<QPushButton*>("1");
  QCOMPARE(ok->text(), QStringLiteral("OK"));
  QVERIFY(ok->isDefault());

  // Neither Escape nor a request to close the window may end the box. Both are tried before
  // Return, which would hide it.
  QTest::keyClick(&box, Qt::Key_Escape);
  QVERIFY(box.isVisible());
  box.close();
  QVERIFY(box.isVisible());
  // Sent to the box and not to the button: OK is the default button, so Return presses it and the
  // result becomes 1.
  QTest::keyClick(&box, Qt::Key_Return);
  QVERIFY(!box.isVisible());
  QCOMPARE(box.result(), 1);
}

void DialogsTest::aboutFromTheMenu() {
  QTemporaryDir runtime;
  Application application({runtime.filePath("corvane.lock"), NoMessageExpected, {}});
  QVERIFY(application.InitKRT());
  QAction* about = MenuAction(*application.frame(), 806);
  QVERIFY(about != nullptr);

  WithModalDialog([&] { about->trigger(); }, [](QWidget& box) {
    // The box bears the number of the menu command as its object name, which confirms that this
    // command opened it and not some other dialog.
    QCOMPARE(box.objectName(), QStringLiteral("806"));
    box.findChild<QPushButton*>("1")->click();
  });
  // trigger returns only after the box has closed, so no modal window may be left to block the
  // frame.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
