// The image windows together in the frame's MDI area: Cascade and Tile, the
// keyboard shortcuts of the MDI system, the list in the "&Windows" popup, and
// files dropped on the frame.
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <optional>

#include "frame_fixture.h"
#include "ui/mdi_accel.h"
#include "ui/menu_resource.h"

using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::testing;

namespace {

// The size Open fits a window to: its picture plus the child's frame and a
// pixel, within the MDI area.
QSize FittedSize(const QMdiSubWindow& child, QSize picture, QSize area) {
  const QMargins frame = child.contentsMargins();
  return (picture + QSize(frame.left() + frame.right() + 1, frame.top() + frame.bottom() + 1))
      .boundedTo(area);
}

QMenu& WindowsPopup(FrameWindow& frame) { return *PopupOf(*frame.menuBar(), kCmdCascade); }

// The window entries of the "&Windows" popup as it opens now.
QList<QAction*> ListedWindows(FrameWindow& frame) {
  QMenu& popup = WindowsPopup(frame);
  emit popup.aboutToShow();
  QList<QAction*> entries;
  for (QAction* action : popup.actions())
    if (!action->isSeparator() && !action->data().isValid()) entries << action;
  return entries;
}

void Drop(QWidget& target, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &drop);
  QVERIFY(drop.isAccepted());
}

}  // namespace

class MdiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }

  void cascadeKeepsEachWindowItsPicture();
  void tileFillsTheArea();
  void shortcuts_data();
  void shortcuts();
  void systemMenuShortcut();
  void shortcutsNeedAWindowAndStayInTheFrame();
  void windowsPopupListsTheWindows();
  void droppedFilesOpenAsOpenWould();
  void dropsOfOtherThingsAreRefused();

 private:
  QString picture(int width, int height, const char* extension = "BMP") {
    const QString name =
        dir_->filePath(QStringLiteral("P%1x%2.%3").arg(width).arg(height).arg(extension));
    if (!QFileInfo::exists(name) && !WriteFile(name, GrayPattern(width, height))) return {};
    return name;
  }
  std::vector<QMdiSubWindow*> openAll(TestFrame& shown, std::initializer_list<QSize> sizes) {
    std::vector<QMdiSubWindow*> children;
    for (const QSize size : sizes) {
      DisplayWindow* display = shown.open(picture(size.width(), size.height()));
      if (display == nullptr) return {};
      children.push_back(ChildOf(*display));
    }
    return children;
  }
  std::optional<QTemporaryDir> dir_;
};

// Cascading used to leave every window a bare title bar: each now keeps the
// size its picture asks for, and the windows step down and to the right.
void MdiTest::cascadeKeepsEachWindowItsPicture() {
  TestFrame shown(QSize(800, 600));
  const QList<QSize> pictures = {{200, 150}, {2000, 1500}, {300, 350}, {150, 140}};
  const std::vector<QMdiSubWindow*> children =
      openAll(shown, {pictures[0], pictures[1], pictures[2], pictures[3]});
  QCOMPARE(children.size(), 4u);
  const QSize area = GetRealClientRect(shown.area());
  for (QMdiSubWindow* child : children) child->resize(120, 60);  // as a user may leave them

  shown.command(kCmdCascade);
  std::vector<QRect> placed;
  for (std::size_t i = 0; i < children.size(); ++i) {
    QCOMPARE(children[i]->size(), FittedSize(*children[i], pictures[static_cast<qsizetype>(i)], area));
    placed.push_back(children[i]->geometry());
  }
  std::sort(placed.begin(), placed.end(), [](QRect a, QRect b) { return a.top() < b.top(); });
  QCOMPARE(placed.front().topLeft(), QPoint(0, 0));
  for (std::size_t i = 1; i < placed.size(); ++i) {
    QVERIFY(placed[i].top() > placed[i - 1].top());
    QVERIFY(placed[i].left() > placed[i - 1].left());
  }
}

void MdiTest::tileFillsTheArea() {
  TestFrame shown(QSize(800, 600));
  const std::vector<QMdiSubWindow*> children = openAll(shown, {{200, 150}, {300, 200}});
  QCOMPARE(children.size(), 2u);
  shown.command(kCmdTile);
  const QRect area = shown.area().viewport()->rect();
  QCOMPARE(children[0]->geometry() | children[1]->geometry(), area);
  QVERIFY(!children[0]->geometry().intersects(children[1]->geometry()));
}

void MdiTest::shortcuts_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("activeAfter");  // index of the window active after the key, or -1: any
  QTest::addColumn<int>("left");         // windows left open

  // Opened in order 0, 1, 2; 2 is active.
  QTest::newRow("Ctrl+F6 activates the next") << int(Qt::Key_F6) << int(Qt::ControlModifier) << 0 << 3;
  QTest::newRow("Ctrl+Shift+F6 the previous")
      << int(Qt::Key_F6) << int(Qt::ControlModifier | Qt::ShiftModifier) << 1 << 3;
  QTest::newRow("Ctrl+F4 closes the active") << int(Qt::Key_F4) << int(Qt::ControlModifier) << -1 << 2;
  QTest::newRow("F6 alone does nothing") << int(Qt::Key_F6) << int(Qt::NoModifier) << 2 << 3;
  QTest::newRow("Alt+F4 is not the window's") << int(Qt::Key_F4) << int(Qt::AltModifier) << 2 << 3;
}

void MdiTest::shortcuts() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, activeAfter);
  QFETCH(int, left);
  TestFrame shown;
  const std::vector<QMdiSubWindow*> children = openAll(shown, {{200, 150}, {210, 160}, {220, 170}});
  QCOMPARE(children.size(), 3u);
  QCOMPARE(shown.area().activeSubWindow(), children[2]);

  // The key reaches the image window that has the focus, as typing does.
  auto* display = qobject_cast<DisplayWindow*>(children[2]->widget());
  QTest::keyClick(display, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
  QTRY_COMPARE(shown.area().subWindowList().size(), left);
  QMdiSubWindow* active = shown.area().activeSubWindow();
  QVERIFY(active != nullptr);
  if (activeAfter >= 0) QCOMPARE(active, children[static_cast<std::size_t>(activeAfter)]);
  QCOMPARE(shown.ui().hCurrentWnd.data(), active->widget());
}

void MdiTest::systemMenuShortcut() {
  TestFrame shown;
  const std::vector<QMdiSubWindow*> children = openAll(shown, {{200, 150}});
  QCOMPARE(children.size(), 1u);
  QMenu* menu = children[0]->systemMenu();
  QVERIFY(menu != nullptr && !menu->isVisible());
  QTest::keyClick(children[0]->widget(), Qt::Key_Minus, Qt::AltModifier);
  QTRY_VERIFY(menu->isVisible());
  menu->hide();
  // Ctrl+- is the picture's own: it zooms out.
  QTest::keyClick(children[0]->widget(), Qt::Key_Minus, Qt::ControlModifier);
  QVERIFY(!menu->isVisible());
  QVERIFY(qobject_cast<DisplayWindow*>(children[0]->widget())->zoom() < 100);
}

void MdiTest::shortcutsNeedAWindowAndStayInTheFrame() {
  TestFrame shown;
  QKeyEvent close(QEvent::KeyPress, Qt::Key_F4, Qt::ControlModifier);
  QVERIFY(!TranslateMDISysAccel(shown.area(), close));  // no image window yet

  const std::vector<QMdiSubWindow*> children = openAll(shown, {{200, 150}, {210, 160}});
  QCOMPARE(children.size(), 2u);
  QVERIFY(TranslateMDISysAccel(shown.area(), QKeyEvent(QEvent::KeyPress, Qt::Key_F6,
                                                       Qt::ControlModifier)));
  QCOMPARE(shown.area().activeSubWindow(), children[0]);

  // Keys typed in a window of their own, such as a dialog, are left to it.
  QWidget elsewhere;
  elsewhere.show();
  QTest::keyClick(&elsewhere, Qt::Key_F4, Qt::ControlModifier);
  QCOMPARE(shown.area().subWindowList().size(), 2);
}

void MdiTest::windowsPopupListsTheWindows() {
  TestFrame shown;
  QCOMPARE(ListedWindows(shown.frame).size(), 0);
  const QMenu& popup = WindowsPopup(shown.frame);
  QCOMPARE(popup.actions().size(), 4);  // its own items, and no separator

  const std::vector<QMdiSubWindow*> children = openAll(shown, {{200, 150}, {300, 200}, {150, 150}});
  QCOMPARE(children.size(), 3u);
  QList<QAction*> entries = ListedWindows(shown.frame);
  QCOMPARE(entries.size(), 3);
  QVERIFY(popup.actions().at(4)->isSeparator());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QCOMPARE(entries[i]->text(), QStringLiteral("&%1 ").arg(i + 1) + children[static_cast<std::size_t>(i)]->windowTitle());
    QCOMPARE(entries[i]->isChecked(), i == 2);
  }

  // Choosing an entry brings that window back, even from an icon.
  children[0]->showMinimized();
  entries[0]->trigger();
  QCOMPARE(shown.area().activeSubWindow(), children[0]);
  QVERIFY(!children[0]->isMinimized());
  QCOMPARE(shown.ui().hCurrentWnd.data(), children[0]->widget());

  // Listed afresh each time: a closed window drops out, the next is checked.
  children[0]->close();
  QTRY_COMPARE(shown.area().subWindowList().size(), 2);
  entries = ListedWindows(shown.frame);
  QCOMPARE(entries.size(), 2);
  QCOMPARE(entries[0]->text(), "&1 " + children[1]->windowTitle());
  QCOMPARE(popup.actions().size(), 4 + 1 + 2);
  QCOMPARE(entries[0]->isChecked() + entries[1]->isChecked(), 1);
  QCOMPARE(entries[0]->isChecked(), shown.area().activeSubWindow() == children[1]);

  // A path with an ampersand shows it as it is.
  const QString odd = dir_->filePath("R&D.BMP");
  QVERIFY(WriteFile(odd, GrayPattern(140, 140)));
  QVERIFY(shown.open(odd) != nullptr);
  QCOMPARE(ListedWindows(shown.frame).last()->text(),
           "&3 " + QString(odd).replace("&", "&&"));
}

void MdiTest::droppedFilesOpenAsOpenWould() {
  TestFrame shown;
  const QString bitmap = picture(200, 150, "bmp");
  const QString other = dir_->filePath("notes.txt");
  QVERIFY(WriteFile(other, corvane::testing::Bytes{1}));
  Drop(shown.frame, {QUrl::fromLocalFile(bitmap), QUrl::fromLocalFile(other)});
  QVERIFY(shown.area().subWindowList().isEmpty());  // they open once the drop is over

  QTRY_COMPARE(shown.messages.size(), 1u);
  QCOMPARE(shown.area().subWindowList().size(), 1);
  QCOMPARE(shown.area().subWindowList().first()->windowTitle(), bitmap);
  QCOMPARE(shown.messages[0].text, "Can not open sourcefile:\n" + other.toStdString() + " \nskip it?");
  // As after the Open dialog, the last file is the current path and the
  // next dialog's name.
  QCOMPARE(shown.ui().szFullFileName, other);
  QCOMPARE(shown.ui().szFileName, other);

  // Dropped on an image window, it still reaches the frame.
  Drop(*shown.frame.client(), {QUrl::fromLocalFile(picture(210, 160))});
  QTRY_COMPARE(shown.area().subWindowList().size(), 2);
}

void MdiTest::dropsOfOtherThingsAreRefused() {
  TestFrame shown;
  QMimeData mime;
  mime.setText(QStringLiteral("some words"));
  mime.setUrls({QUrl(QStringLiteral("https://example.invalid/P.BMP"))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QCoreApplication::sendEvent(&shown.frame, &enter);
  QVERIFY(!enter.isAccepted());
}

QTEST_MAIN(MdiTest)
#include "tst_mdi.moc"
