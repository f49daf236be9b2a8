// Start-up: the state the program starts in, one instance at a time, the
// string table through the message boxes, panel texts and Exit.
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "platform/messages.h"
#include "ui/cover.h"
#include "ui/qt_platform.h"
#include "ui/superwnd.h"
#include "ui/vrekmain.h"
#include "ui/wfmain.h"

using namespace corvane;
using namespace corvane::ui;

namespace {

struct Shown {
  std::string text;
  std::string title;
  MessageStyle style;
};

// Options for a start with its own lock, whose messages are recorded.
StartupOptions Recording(const QTemporaryDir& runtime, std::vector<Shown>& shown) {
  return {runtime.filePath("corvane.lock"),
          [&shown](const std::string& text, const std::string& title, MessageStyle style) {
            shown.push_back({text, title, style});
          }};
}

int FramesShown() {
  int frames = 0;
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (qobject_cast<const QMainWindow*>(window) && window->isVisible()) ++frames;
  return frames;
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithEverythingInPlace();
  void secondInstanceIsRefused();
  void unusableLockFolderDoesNotStopTheProgram();
  void stringTableThroughMessageBoxes_data();
  void stringTableThroughMessageBoxes();
  void messageBoxLooks();
  void panelTextsAndExit();
};

void StartupTest::startsWithEverythingInPlace() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  Application application(Recording(runtime, shown));
  application.state().Rate = 77;  // start-up sets the factor, whatever it was
  QVERIFY(application.InitKRT());

  FrameWindow* frame = application.frame();
  QVERIFY(frame != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(frame));
  QCOMPARE(frame->objectName(), QStringLiteral("Brindleshank"));
  QCOMPARE(frame->windowTitle(), QStringLiteral("Corvane Compression"));
  QVERIFY(frame->windowState() & Qt::WindowMaximized);
  QCOMPARE(application.state().Rate, 15);
  QVERIFY(application.state().quality == 0.4);

  const QList<StatusPanel*> panels = frame->findChildren<StatusPanel*>("SuperStatic");
  QCOMPARE(panels.size(), 2);
  QCOMPARE(frame->timePanel()->text(), QStringLiteral("Version 1.0"));
  QCOMPARE(frame->timePanel()->format(), kPanelCentred);
  QCOMPARE(frame->filePanel()->text(), QString());
  QCOMPARE(frame->filePanel()->format(), kPanelLeft);
  QVERIFY(frame->cover() != nullptr);
  QTRY_COMPARE(frame->cover()->size(), QSize(frame->mainWidth(), frame->mainHeight()));
  QVERIFY(frame->mainHeight() > 0);
  QVERIFY(shown.empty());
}

void StartupTest::secondInstanceIsRefused() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  auto first = std::make_unique<Application>(Recording(runtime, shown));
  QVERIFY(first->InitKRT());
  QCOMPARE(FramesShown(), 1);

  QCOMPARE(WinMain(Recording(runtime, shown)), 0);
  QCOMPARE(shown.size(), 1u);
  QCOMPARE(shown[0].text, std::string("Can not Create the Window!"));
  QCOMPARE(shown[0].title, std::string("WAV Image Waring"));
  QVERIFY(shown[0].style.icon == MessageIcon::Stop);

  // The first goes on as before, and keeps its claim.
  QCOMPARE(FramesShown(), 1);
  QVERIFY(first->frame() != nullptr && first->frame()->isVisible());
  Application third(Recording(runtime, shown));
  QVERIFY(!third.InitKRT());
  QCOMPARE(FramesShown(), 1);

  // Once the first has ended, the program starts again.
  first.reset();
  Application again(Recording(runtime, shown));
  QVERIFY(again.InitKRT());
  QCOMPARE(shown.size(), 2u);
}

void StartupTest::unusableLockFolderDoesNotStopTheProgram() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  Application application(
      {runtime.filePath("missing/folder/corvane.lock"),
       [&shown](const std::string& text, const std::string& title, MessageStyle style) {
         shown.push_back({text, title, style});
       }});
  QVERIFY(application.InitKRT());
  QVERIFY(shown.empty());
}

void StartupTest::stringTableThroughMessageBoxes_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("text");

  const char* const texts[] = {
      "Memory Error!",          "HeadRead Error!",
      "Can not open sourcefile!", "Can not open targetfile!",
      " Compress error!",        "Compress Done!",
      "Please input compress file name!", "Please input file name!",
      "Decompress Error!",       "Decompress Done!",
      "Please input decompress file name!", "Can not Create the Window!",
      "Improper file style!",    "File has not been changed.",
      "File Style Error.",
  };
  for (int id = 0; id < 15; ++id)
    QTest::addRow("string %d", id) << id << QString::fromLatin1(texts[id]);
  QTest::newRow("no string below 0") << -1 << QString();
  QTest::newRow("no string after 14") << 15 << QString();
}

void StartupTest::stringTableThroughMessageBoxes() {
  QFETCH(int, id);
  QFETCH(QString, text);

  std::vector<Shown> shown;
  QtPlatform platform([&shown](const std::string& t, const std::string& title, MessageStyle s) {
    shown.push_back({t, title, s});
  });
  ErrorMessage(platform, id);
  if (text.isNull()) {
    QVERIFY(shown.empty());
    return;
  }
  QCOMPARE(shown.size(), 1u);
  QCOMPARE(QString::fromStdString(shown[0].text), text);
  QCOMPARE(shown[0].title, std::string("WAV Image Waring"));
  QVERIFY(shown[0].style.icon == MessageIcon::Stop);
  QVERIFY(shown[0].style.modality == MessageModality::Application);
}

void StartupTest::messageBoxLooks() {
  const auto stop = MakeMessageBox("Memory Error!", "WAV Image Waring",
                                   {MessageIcon::Stop, MessageModality::Application});
  QCOMPARE(stop->icon(), QMessageBox::Critical);
  QCOMPARE(stop->windowTitle(), QStringLiteral("WAV Image Waring"));
  QCOMPARE(stop->text(), QStringLiteral("Memory Error!"));
  QCOMPARE(stop->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(stop->buttons().size(), 1);
  QCOMPARE(stop->windowModality(), Qt::ApplicationModal);
  QVERIFY(stop->parent() == nullptr);
  QVERIFY(!(stop->windowFlags() & Qt::WindowStaysOnTopHint));

  const auto warning = MakeMessageBox("Can not open sourcefile:\na.bmp \nskip it?", "Display",
                                      {MessageIcon::Exclamation, MessageModality::System});
  QCOMPARE(warning->icon(), QMessageBox::Warning);
  QCOMPARE(warning->text(), QStringLiteral("Can not open sourcefile:\na.bmp \nskip it?"));
  QVERIFY(warning->windowFlags() & Qt::WindowStaysOnTopHint);
}

void StartupTest::panelTextsAndExit() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  Application application(Recording(runtime, shown));
  QVERIFY(application.InitKRT());
  QPointer<FrameWindow> frame = application.frame();

  application.platform().setPanelText(Panel::Time, "Time: 0.53 s");
  application.platform().setPanelText(Panel::File, "Size: 65536 -> 4096, 16.00 : 1");
  QCOMPARE(frame->timePanel()->text(), QStringLiteral("Time: 0.53 s"));
  QCOMPARE(frame->filePanel()->text(), QStringLiteral("Size: 65536 -> 4096, 16.00 : 1"));

  QAction* exit = frame->menuBar()->actions().at(0)->menu()->actions().at(2);
  QCOMPARE(exit->data().toInt(), 117);
  exit->trigger();
  QTRY_VERIFY(frame.isNull());
  QCOMPARE(application.frame(), nullptr);
  QCOMPARE(FramesShown(), 0);
  application.platform().setPanelText(Panel::Time, "after the end");  // goes nowhere, safely
  QVERIFY(shown.empty());
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
