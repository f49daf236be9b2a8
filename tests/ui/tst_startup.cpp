// Start-up: the state the program starts in, one instance at a time, the
// string table through the message boxes, panel texts and Exit.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "platform/messages.h"
#include "ui/command_line.h"
#include "ui/cover.h"
#include "ui/qt_platform.h"
#include "ui/superwnd.h"
#include "ui/vrekmain.h"
#include "ui/wfmain.h"

using namespace corvane;
using namespace corvane::ui;

namespace {

// Starts the program inside the test process and follows it from the command line and the instance
// lock to the frame, its message boxes and Exit. Messages go to a recorder rather than to modal
// boxes, so a test can read them as Shown entries and is not held up by a box waiting for a click.
// Tests that start an Application give it a lock file in their own temporary folder, which keeps
// them apart from each other. An Application does nothing visible until InitKRT, whose result
// tells whether the start was allowed.
struct Shown {
  std::string text;
  std::string title;
  MessageStyle style;
};

// Options for a start with its own lock, whose messages are recorded.
StartupOptions Recording(const QTemporaryDir& runtime, std::vector<Shown>& shown) {
  // The callback holds a reference to the caller's vector, so that vector must outlive the
  // Application; the tests declare it first for this reason.
  return {runtime.filePath("corvane.lock"),
          [&shown](const std::string& text, const std::string& title, MessageStyle style) {
            shown.push_back({text, title, style});
          },
          {}};
}

// Counts visible main windows only, so a hidden frame or a plain dialog does not disturb the
// number.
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
  void commandLine_data();
  void commandLine();
  void filesNamedAtStartOpen();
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
  // The maximized size can arrive after the window is first exposed, so the cover's size is
  // retried until it matches the main area.
  QTRY_COMPARE(frame->cover()->size(), QSize(frame->mainWidth(), frame->mainHeight()));
  QVERIFY(frame->mainHeight() > 0);
  // Gives work queued during start-up time to run, so that the empty window list and message list
  // below mean something.
  QTest::qWait(20);
  QVERIFY(frame->mdiClient()->subWindowList().isEmpty());
  QVERIFY(shown.empty());
}

// The rows fix the parsing rules: files keep their order, an option may follow a file, the first
// unknown option is the one reported, and after "--" even "--help" is a file name.
void StartupTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("help");
  QTest::addColumn<bool>("version");
  QTest::addColumn<QString>("error");

  QTest::newRow("nothing") << QStringList{} << QStringList{} << false << false << QString();
  QTest::newRow("files in order") << QStringList{"b.WAV", "/x/a.bmp"} << QStringList{"b.WAV", "/x/a.bmp"}
                                  << false << false << QString();
  QTest::newRow("--help") << QStringList{"--help"} << QStringList{} << true << false << QString();
  QTest::newRow("-h") << QStringList{"a.bmp", "-h"} << QStringList{"a.bmp"} << true << false << QString();
  QTest::newRow("--version") << QStringList{"--version"} << QStringList{} << false << true << QString();
  QTest::newRow("unknown option") << QStringList{"-geometry", "-x"} << QStringList{} << false << false
                                  << QStringLiteral("unknown option '-geometry'");
  QTest::newRow("files after --") << QStringList{"--", "-x.bmp", "--help"}
                                  << QStringList{"-x.bmp", "--help"} << false << false << QString();
}

void StartupTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(QStringList, files);
  QFETCH(bool, help);
  QFETCH(bool, version);
  QFETCH(QString, error);
  const CommandLine line = ParseCommandLine(arguments);
  QCOMPARE(line.files, files);
  QCOMPARE(line.help, help);
  QCOMPARE(line.version, version);
  QCOMPARE(line.error, error);
}

// Files named at start-up open as Open opens them, with its messages, once
// the frame is on the screen.
void StartupTest::filesNamedAtStartOpen() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  StartupOptions options = Recording(runtime, shown);
  const QString print = QStringLiteral(CORVANE_FINGERPRINTS "/fvc2002_db3_101_2.bmp");
  const QString missing = runtime.filePath("X.BMP");
  // The missing file comes last, so its message shows that the one before it has been dealt with
  // too.
  options.files = {print, missing};
  Application application(std::move(options));
  QVERIFY(application.InitKRT());
  FrameWindow* frame = application.frame();

  QTRY_COMPARE(shown.size(), 1u);
  QCOMPARE(shown[0].text,
           "Can not open sourcefile!\n" + missing.toStdString() + ": No such file or directory");
  const QList<QMdiSubWindow*> windows = frame->mdiClient()->subWindowList();
  // The file that failed leaves no empty window behind.
  QCOMPARE(windows.size(), 1);
  QCOMPARE(windows[0]->windowTitle(), print);
  // Without its side margins the window is 301 wide: 300 for the picture and one pixel more.
  QCOMPARE(windows[0]->size().width() - windows[0]->contentsMargins().left() -
               windows[0]->contentsMargins().right(),
           301);  // fitted into the maximized frame
  QVERIFY(frame->cover() != nullptr);  // the sheet stays until clicked
  // The last name is kept even though that file could not be opened.
  QCOMPARE(frame->ui().szFileName, missing);
}

void StartupTest::secondInstanceIsRefused() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  // Held by pointer so that the test can end this instance halfway through and free the lock.
  auto first = std::make_unique<Application>(Recording(runtime, shown));
  QVERIFY(first->InitKRT());
  QCOMPARE(FramesShown(), 1);

  // Uses the same lock path as the first, so it is refused: one message, no second frame, and a
  // return value of 0.
  QCOMPARE(WinMain(Recording(runtime, shown)), 0);
  QCOMPARE(shown.size(), 1u);
  QCOMPARE(shown[0].text, std::string("Can not Create the Window!"));
  QCOMPARE(shown[0].title, std::string("WAV Image Waring"));
  QVERIFY(shown[0].style.icon == MessageIcon::Stop);

  // The first goes on as before, and keeps its claim.
  QCOMPARE(FramesShown(), 1);
  QVERIFY(first->frame() != nullptr && first->frame()->isVisible());
  // A refused start must not release the lock on its way out; if the one above had, this one would
  // succeed.
  Application third(Recording(runtime, shown));
  QVERIFY(!third.InitKRT());
  QCOMPARE(FramesShown(), 1);

  // Once the first has ended, the program starts again.
  first.reset();
  // The refused third object still exists here, which shows that it holds no claim of its own.
  Application again(Recording(runtime, shown));
  QVERIFY(again.InitKRT());
  // One message came from WinMain and one from the third start; the last start adds none.
  QCOMPARE(shown.size(), 2u);
}

// A lock that cannot be created differs from one already held: the folder does not exist, yet the
// start succeeds without a message.
void StartupTest::unusableLockFolderDoesNotStopTheProgram() {
  QTemporaryDir runtime;
  std::vector<Shown> shown;
  Application application(
      {runtime.filePath("missing/folder/corvane.lock"),
       [&shown](const std::string& text, const std::string& title, MessageStyle style) {
         shown.push_back({text, title, style});
       },
       {}});
  QVERIFY(application.InitKRT());
  QVERIFY(shown.empty());
}

void StartupTest::stringTableThroughMessageBoxes_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("text");

  // The position in the array is the string's number, so the order matters, as do odd details such
  // as the leading space in " Compress error!".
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
  // A null QString marks numbers outside 0 to 14, for which no message at all is expected; the
  // test tells them apart with isNull.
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
  // Staying on top is what separates the two modalities here: the application-modal box lacks the
  // flag and the system-modal one below has it.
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
  // Becomes null when the frame is deleted, so the check after Exit does not touch a dead object.
  QPointer<FrameWindow> frame = application.frame();

  application.platform().setPanelText(Panel::Time, "Time: 0.53 s");
  application.platform().setPanelText(Panel::File, "Size: 65536 -> 4096, 16.00 : 1");
  QCOMPARE(frame->timePanel()->text(), QStringLiteral("Time: 0.53 s"));
  QCOMPARE(frame->filePanel()->text(), QStringLiteral("Size: 65536 -> 4096, 16.00 : 1"));

  // Finds Exit by position, the third item of the first popup; the command number checked next
  // guards against a reordered menu.
  QAction* exit = frame->menuBar()->actions().at(0)->menu()->actions().at(2);
  QCOMPARE(exit->data().toInt(), 117);
  exit->trigger();
  // The frame may be deleted only once events run, so this waits before checking that the
  // application has dropped its pointer as well.
  QTRY_VERIFY(frame.isNull());
  QCOMPARE(application.frame(), nullptr);
  QCOMPARE(FramesShown(), 0);
  application.platform().setPanelText(Panel::Time, "after the end");  // goes nowhere, safely
  QVERIFY(shown.empty());
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
