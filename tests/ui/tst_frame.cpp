// The frame: its layout formulas, the real frame laid out by them, the menu
// table and the cover sheet.
#include <QMdiArea>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include "ui/cover.h"
#include "ui/frame_layout.h"
#include "ui/menu_resource.h"
#include "ui/qt_platform.h"
#include "ui/stock_colors.h"
#include "ui/superwnd.h"
#include "ui/wfmain.h"

using namespace corvane;
using namespace corvane::ui;

namespace {

// Checks the frame from three sides: the pure layout arithmetic, a real window laid out by it, and
// the menu and cover sheet that the window carries. ComputeFrameLayout is first tested alone with
// a table of sizes. Its results then serve as the expected geometry of a live FrameWindow, so a
// wrong formula shows in the first test and a wrong use of it in the second. The tests that need a
// window each build their own ShownFrame, and so share no state.
void IgnoreMessage(const std::string&, const std::string&, MessageStyle) {}

// A shown frame whose client area has exactly the given size.
struct ShownFrame {
  // Members are built in this order and destroyed in reverse, so the state and platform handed to
  // the frame exist before it and outlive it.
  AppState state;
  QtPlatform platform{IgnoreMessage};
  FrameWindow frame{state, platform};

  explicit ShownFrame(QSize clientSize) {
    frame.show();
    resizeClient(clientSize);
  }

  bool resizeClient(QSize clientSize) {
    // Adds what the frame has beyond its client area to the wanted size. The new size may arrive
    // only through later events, hence the wait; false means it never came.
    frame.resize(clientSize + (frame.size() - frame.client()->size()));
    return QTest::qWaitFor([&] { return frame.client()->size() == clientSize; });
  }
};

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutFormulas_data();
  void layoutFormulas();
  void realFrameFollowsTheFormulas();
  void menuTable();
  void coverGoesForGoodOnLeftClick();
};

// The rows follow from a strip of height c at the bottom: it starts at cy - c, and the main area
// ends one pixel higher, at cy - c - 1 but not below 0. For 440 and 20 that gives 420 and 419.
void FrameTest::layoutFormulas_data() {
  QTest::addColumn<int>("cx");
  QTest::addColumn<int>("cy");
  QTest::addColumn<int>("c");
  QTest::addColumn<int>("mainHeight");
  QTest::addColumn<QRect>("timePanel");
  QTest::addColumn<QRect>("filePanel");

  QTest::newRow("640x440") << 640 << 440 << 20 << 419 << QRect(0, 420, 160, 20)
                           << QRect(160, 420, 480, 20);
  // 1023 / 4 is 255 and 3 * 1023 / 4 is 767, together 1022, so the last column belongs to neither
  // panel.
  QTest::newRow("width not a multiple of 4 leaves a pixel")
      << 1023 << 440 << 20 << 419 << QRect(0, 420, 255, 20) << QRect(255, 420, 767, 20);
  QTest::newRow("just tall enough for the strip and line")
      << 640 << 21 << 20 << 0 << QRect(0, 1, 160, 20) << QRect(160, 1, 480, 20);
  QTest::newRow("lower than the strip gives no negative height")
      << 640 << 12 << 20 << 0 << QRect(0, -8, 160, 20) << QRect(160, -8, 480, 20);
  QTest::newRow("minimized to nothing")
      << 0 << 0 << 20 << 0 << QRect(0, -20, 0, 20) << QRect(0, -20, 0, 20);
  // 3 * 21846 is 65538, which wraps to 2 in 16 bits, and 2 / 4 is 0; the time panel's 21846 / 4 =
  // 5461 is unaffected.
  QTest::newRow("16-bit product of very wide frames wraps")
      << 21846 << 440 << 20 << 419 << QRect(0, 420, 5461, 20) << QRect(5461, 420, 0, 20);
}

void FrameTest::layoutFormulas() {
  QFETCH(int, cx);
  QFETCH(int, cy);
  QFETCH(int, c);
  QFETCH(int, mainHeight);
  QFETCH(QRect, timePanel);
  QFETCH(QRect, filePanel);

  const FrameLayout layout = ComputeFrameLayout(static_cast<std::uint16_t>(cx),
                                                static_cast<std::uint16_t>(cy),
                                                static_cast<std::int16_t>(c));
  QCOMPARE(layout.MainWidth, cx);
  QCOMPARE(layout.MainHeight, mainHeight);
  QCOMPARE(layout.client, QRect(0, 0, cx, mainHeight));
  QCOMPARE(layout.cover, QRect(0, 0, cx, mainHeight));
  QCOMPARE(layout.timePanel, timePanel);
  QCOMPARE(layout.filePanel, filePanel);
}

void FrameTest::realFrameFollowsTheFormulas() {
  ShownFrame shown(QSize(640, 440));
  FrameWindow& frame = shown.frame;
  QCOMPARE(frame.captionHeight(), frame.style()->pixelMetric(QStyle::PM_TitleBarHeight));
  QVERIFY(frame.captionHeight() > 0);

  for (const QSize clientSize : {QSize(640, 440), QSize(1023, 300), QSize(300, 8)}) {
    QVERIFY(shown.resizeClient(clientSize));
    const FrameLayout expected =
        ComputeFrameLayout(static_cast<std::uint16_t>(clientSize.width()),
                           static_cast<std::uint16_t>(clientSize.height()), frame.captionHeight());
    QCOMPARE(frame.mainWidth(), expected.MainWidth);
    QCOMPARE(frame.mainHeight(), expected.MainHeight);
    QCOMPARE(frame.mdiClient()->geometry(), expected.client);
    QCOMPARE(frame.timePanel()->geometry(), expected.timePanel);
    QCOMPARE(frame.filePanel()->geometry(), expected.filePanel);
    QCOMPARE(frame.cover()->geometry(), expected.cover);
  }

  // The one-pixel line between the MDI area and the panels is the frame's
  // own white; the cover sheet lies just above it.
  QVERIFY(shown.resizeClient(QSize(640, 440)));
  const QImage picture = frame.client()->grab().toImage();
  // The MDI area fills rows 0 to mainHeight - 1, so this index is the first row below it.
  const int line = frame.mainHeight();
  for (int x = 0; x < 640; ++x) {
    QCOMPARE(picture.pixelColor(x, line), kFrameWhite);
    QCOMPARE(picture.pixelColor(x, line - 1), kLightGray);
  }
}

void FrameTest::menuTable() {
  struct Item {
    QString text;
    int command;
  };
  const QList<QPair<QString, QList<Item>>> expected = {
      {"&File", {{"&Open", 102}, {"Save &As", 104}, {"E&xit", 117}}},
      {"Option", {{"&Commpression Factor", 120}}},
      {"&Windows", {{"&Cascade", 701}, {"&Tile", 702}, {"Arrange &Icons", 703}, {"&Close all", 704}}},
      {"&Help", {{"&About", 806}}},
  };

  ShownFrame shown(QSize(640, 440));
  const QList<QAction*> popups = shown.frame.menuBar()->actions();
  // Equal sizes must be established first, as the loop indexes both lists with p; a failed
  // QCOMPARE leaves the test.
  QCOMPARE(popups.size(), expected.size());
  for (qsizetype p = 0; p < popups.size(); ++p) {
    QCOMPARE(popups[p]->text(), expected[p].first);
    QVERIFY(popups[p]->menu() != nullptr);
    const QList<QAction*> items = popups[p]->menu()->actions();
    QCOMPARE(items.size(), expected[p].second.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
      QCOMPARE(items[i]->text(), expected[p].second[i].text);
      QCOMPARE(items[i]->data().toInt(), expected[p].second[i].command);
      QVERIFY(!items[i]->isSeparator());
    }
  }
}

void FrameTest::coverGoesForGoodOnLeftClick() {
  ShownFrame shown(QSize(640, 440));
  FrameWindow& frame = shown.frame;
  // QPointer turns null when the widget is deleted, which lets the test tell a destroyed cover
  // from a hidden one.
  QPointer<CoverWindow> cover = frame.cover();
  QVERIFY(cover != nullptr);
  QCOMPARE(cover->objectName(), QStringLiteral("Graph"));
  QCOMPARE(cover->parentWidget(), frame.mdiClient()->viewport());
  QVERIFY(cover->isVisible());

  QTest::mouseClick(cover, Qt::RightButton, {}, QPoint(10, 10));
  QCOMPARE(frame.cover(), cover.data());
  QVERIFY(cover->isVisible());

  QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(10, 10));
  // The frame forgets the cover at once, while the widget itself may be deleted later from the
  // event loop, so the next check retries.
  QCOMPARE(frame.cover(), nullptr);
  QTRY_VERIFY(cover.isNull());

  // A new layout must work without a cover and must not create another.
  QVERIFY(shown.resizeClient(QSize(800, 500)));
  QCOMPARE(frame.mdiClient()->findChild<CoverWindow*>(), nullptr);
  QCOMPARE(frame.mdiClient()->geometry().size(), QSize(800, frame.mainHeight()));
}

QTEST_MAIN(FrameTest)
#include "tst_frame.moc"
