// The menu commands on image files: Open with its messages, Save As with
// its conversions, the file dialogs and the hourglass.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>

#include "frame_fixture.h"
#include "codec/codec.h"
#include "imagefile/dib.h"
#include "tests/support/test_platform.h"
#include "ui/file_dialogs.h"
#include "ui/file_names.h"
#include "ui/superwnd.h"

using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::testing;
using corvane::testing::Bytes;

namespace {

// Runs `interact` on the first modal box that `run` brings up, then closes
// whatever is still open so that a failed check cannot hang the test.
void AnswerModal(const std::function<void()>& run, const std::function<void(QWidget&)>& interact) {
  // Set by the timer callback and read once `run` has returned, so a `run` that brought up no
  // modal box fails at the end instead of passing unnoticed.
  bool seen = false;
  QTimer poll;
  // `run` blocks in the box's own event loop, so the box can be reached only from an event which
  // that loop delivers. The timer supplies one every 10 ms.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Ticks that come before the box is up wait for the next one. Later ticks return at once, so
    // `interact` runs at most once even when it spins the event loop itself.
    if (modal == nullptr || seen) return;
    seen = true;
    interact(*modal);
  });
  poll.start(10);
  run();
  QVERIFY(seen);
}

// The names the dialog lists in the folder it shows.
QStringList Listed(QFileDialog& dialog) {
  // "listView" is the name Qt's widget-based file dialog gives its file view. A dialog without it
  // yields an empty list, which then fails the caller's comparison.
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (list == nullptr) return names;
  // The model covers more of the file system than one folder. Counting rows under the view's root
  // index limits the names to the folder on display.
  const QModelIndex root = list->rootIndex();
  for (int row = 0; row < list->model()->rowCount(root); ++row)
    names << list->model()->index(row, 0, root).data().toString();
  // Sorting makes the result independent of the order in which the view lists files, so callers
  // can compare with a fixed list.
  names.sort();
  return names;
}

}  // namespace

// Qt Test calls init before each test function and again for each of its data rows. A slot ending
// in _data fills the rows that the slot of the same name fetches, so column names and types must
// match in both.
class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // emplace first destroys the previous QTemporaryDir, which deletes its folder and contents.
    // That is why tests can reuse names such as A.BMP and still check that a file was not created.
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }

  void extensions_data();
  void extensions();
  void openShowsAFingerprintCaptionedWithItsPath_data();
  void openShowsAFingerprintCaptionedWithItsPath();
  void openTurnsAwayOtherExtensions();
  void openSaysWhyAFileCannotBeOpened_data();
  void openSaysWhyAFileCannotBeOpened();
  void openReportsReaderFailuresOnce_data();
  void openReportsReaderFailuresOnce();
  void hourglassDuringOpenArrowWhileAsking();
  void saveAsConvertsEachWay();
  void saveAsComparesWithTheLastOpenedPath();
  void saveAsWithoutAnImage();
  void cancelledDialogsChangeNothing();
  void dialogsShareTheirDescription();
  void dialogListsBothCasesOfAnExtension();
  void saveAsAsksBeforeOverwriting();
  void dialogsRefuseAMissingFolder();

 private:
  QString path(const char* name) const { return dir_->filePath(QLatin1String(name)); }
  std::optional<QTemporaryDir> dir_;  // a fresh folder for each test
};

void CommandsTest::extensions_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<bool>("same");
  QTest::addColumn<int>("styleOfA");

  QTest::newRow("bitmap") << "/x/A.BMP" << "/y/B.BMP" << true << int(kBitmapStyle);
  QTest::newRow("compressed") << "/x/A.WAV" << "C.WAV" << true << int(kCompressedStyle);
  QTest::newRow("letter case does not count") << "/x/a.bmp" << "/x/A.BMP" << true << int(kBitmapStyle);
  QTest::newRow("mixed case") << "/x/a.Wav" << "/x/b.wAV" << true << int(kCompressedStyle);
  QTest::newRow("case folds letters only") << "/x/a.bmp" << "/x/a.wav" << false << int(kBitmapStyle);
  // No dot is needed: "/x/ABMP" ends in the characters BMP, which is enough to count as a bitmap.
  QTest::newRow("last three characters only") << "/x/ABMP" << "/x/B.BMP" << true << int(kBitmapStyle);
  QTest::newRow("other") << "/x/B.TXT" << "/x/B.BMP" << false << int(kNoStyle);
  // "ab" is shorter than the three characters compared, so even two identical paths do not count
  // as having the same extension.
  QTest::newRow("short paths match nothing") << "ab" << "ab" << false << int(kNoStyle);
  QTest::newRow("no path yet") << "" << "/x/B.BMP" << false << int(kNoStyle);
}

void CommandsTest::extensions() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(bool, same);
  QFETCH(int, styleOfA);
  QCOMPARE(SameExtension(a, b), same);
  // The answer must not depend on the order of the arguments, so each row is also checked as the
  // swapped pair.
  QCOMPARE(SameExtension(b, a), same);
  QCOMPARE(int(FileStyleOf(a)), styleOfA);
}

void CommandsTest::openShowsAFingerprintCaptionedWithItsPath_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QSize>("picture");
  // The first two pictures are smaller in both directions than the 600 by 500 given to TestFrame,
  // while 640 is wider, so the last row reaches the case where the window is cut to the area.
  for (const auto& [name, size] : {std::pair{"fvc2002_db3_101_2.bmp", QSize(300, 300)},
                                   std::pair{"neurotech_uareu_012_3_1.bmp", QSize(326, 357)},
                                   std::pair{"fvc2004_db1_101_2.bmp", QSize(640, 480)}})
    QTest::newRow(name) << Fingerprint(name) << size;
}

void CommandsTest::openShowsAFingerprintCaptionedWithItsPath() {
  QFETCH(QString, file);
  QFETCH(QSize, picture);
  TestFrame shown(QSize(600, 500));
  DisplayWindow* display = shown.open(file);  // named in lower case, as most files are
  QVERIFY(display != nullptr);
  QVERIFY(shown.messages.empty());
  // From here on the caption, the stored path, the style and the current window must all describe
  // the one image just opened, because the Save As tests rely on this shared state.
  QMdiSubWindow* child = ChildOf(*display);
  QCOMPARE(child->windowTitle(), file);
  QCOMPARE(shown.ui().szFullFileName, file);
  QCOMPARE(int(shown.ui().nstyle), int(kBitmapStyle));
  QCOMPARE(shown.ui().hCurrentWnd.data(), display);
  QCOMPARE(shown.area().activeSubWindow(), child);
  QCOMPARE(QSize(display->record().Width, display->record().Height), picture);

  const QSize area = GetRealClientRect(shown.area());
  QCOMPARE(child->geometry().topLeft(), QPoint(0, 0));
  QVERIFY(child->width() <= area.width() && child->height() <= area.height());
  // A picture that fits gets a window one pixel larger than it needs.
  const QMargins frame = child->contentsMargins();
  // With margins of 4 pixels on every side, a 300 by 300 picture gives 300 + 4 + 4 + 1 = 309 each
  // way.
  const QSize fit(picture.width() + frame.left() + frame.right() + 1,
                  picture.height() + frame.top() + frame.bottom() + 1);
  // boundedTo takes the smaller width and the smaller height separately, so a picture that is only
  // too wide loses width and keeps its full height.
  QCOMPARE(child->size(), fit.boundedTo(area));
}

void CommandsTest::openTurnsAwayOtherExtensions() {
  TestFrame shown;
  // The last three characters are "mpx", which match neither type. The contents are a bitmap,
  // which shows that the name alone decides here.
  const QString other = path("a.bmpx");
  QVERIFY(WriteFile(other, GrayPattern(140, 140)));
  QVERIFY(shown.open(other) == nullptr);
  QCOMPARE(shown.messages.size(), 1u);
  QCOMPARE(shown.messages[0].text, "Can not open sourcefile:\n" + other.toStdString() + " \nskip it?");
  QCOMPARE(shown.messages[0].title, std::string("Display"));
  QVERIFY(shown.messages[0].style.icon == MessageIcon::Exclamation);
  QVERIFY(shown.messages[0].style.modality == MessageModality::System);
  QVERIFY(shown.area().subWindowList().isEmpty());
  // A refused path is stored all the same, so it becomes the one that the next Save As compares
  // with.
  QCOMPARE(shown.ui().szFullFileName, other);

  // However long the path, the box holds all of it.
  const QString longPath = QStringLiteral("/") + QString(400, QLatin1Char('d')) + "/x.Bmq";
  shown.messages.clear();
  // DisplayBMP takes its path from the shared state, so the test can set it without creating a
  // file. "Bmq" misses BMP by one letter, and the extension message appears although the file does
  // not exist either.
  shown.ui().szFullFileName = longPath;
  QVERIFY(DisplayBMP(shown.frame) == nullptr);
  QCOMPARE(shown.messages.size(), 1u);
  QCOMPARE(shown.messages[0].text, "Can not open sourcefile:\n" + longPath.toStdString() + " \nskip it?");
}

void CommandsTest::openSaysWhyAFileCannotBeOpened_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<int>("style");
  // The reasons are the system's English texts for ENOENT, EISDIR and EACCES, and the test
  // compares them literally.
  QTest::newRow("missing") << "X.BMP" << "No such file or directory" << int(kBitmapStyle);
  QTest::newRow("a folder") << "F.BMP" << "Is a directory" << int(kBitmapStyle);
  QTest::newRow("unreadable") << "U.WAV" << "Permission denied" << int(kCompressedStyle);
}

// The program's message, and below it the file with the system's reason.
void CommandsTest::openSaysWhyAFileCannotBeOpened() {
  QFETCH(QString, name);
  QFETCH(QString, reason);
  QFETCH(int, style);
  const QString file = dir_->filePath(name);
  if (name == "F.BMP") QVERIFY(QDir().mkdir(file));
  if (name == "U.WAV") {
    // These are the two bytes a compressed file begins with, as saveAsConvertsEachWay checks. The
    // refusal comes before they could matter.
    QVERIFY(WriteFile(file, Bytes{0xA0, 0xFF}));
    // An empty permission set takes read access from the owner too, not just from other users.
    QVERIFY(QFile::setPermissions(file, {}));
  }
  // QTemporaryDir creates its folder for the owner alone. Without this step an ordinary user would
  // be stopped at the folder itself, and the missing file would be reported as a permission error
  // as well.
  QVERIFY(OpenToOthers(dir_->path()));
  TestFrame shown;
  {
    // The guard's block holds nothing but the open, so it has ended before the checks and before
    // the folder is removed.
    const AsOrdinaryUser user;  // whom the unreadable file refuses, unlike root
    QVERIFY(OpenImageFile(shown.frame, file) == nullptr);
  }
  QCOMPARE(shown.texts(), std::vector<std::string>{"Can not open sourcefile!\n" +
                                                   file.toStdString() + ": " + reason.toStdString()});
  QCOMPARE(shown.messages[0].title, std::string("WAV Image Waring"));
  QVERIFY(shown.area().subWindowList().isEmpty());
  // The style is taken from the name before the file is read, so it is set even though no window
  // was opened.
  QCOMPARE(int(shown.ui().nstyle), style);
}

void CommandsTest::openReportsReaderFailuresOnce_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("contents");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("title");

  const Bytes pattern = GrayPattern(140, 140);
  // The bytes travel through the data row as a QByteArray, and the test function turns them back
  // into Bytes before writing the file.
  const QByteArray bitmap(reinterpret_cast<const char*>(pattern.data()),
                          static_cast<qsizetype>(pattern.size()));
  QTest::newRow("not a bitmap") << "N.BMP" << QByteArray("PK\3\4 not an image at all", 25)
                                << "This is not a BMP File" << "IMAGE";
  // Only the end of the file is missing, so the headers still read correctly and the failure comes
  // at the pixels.
  QTest::newRow("pixels cut short") << "S.BMP" << bitmap.left(bitmap.size() - 100)
                                    << "Pixel data cut short" << "IMAGE";
  // The name picks the reader and the reader then checks the contents, so an intact bitmap is
  // refused when it is called .WAV.
  QTest::newRow("bitmap named compressed") << "B.WAV" << bitmap << "Not NDX compressed file"
                                           << "Error";
  QTest::newRow("empty compressed file") << "E.WAV" << QByteArray() << "Compressed data cut short"
                                         << "Error";

  // The decompressor says why itself; nothing more follows.
  std::vector<std::uint8_t> levels(160 * 160);
  // The cast keeps the low eight bits: i = 36 gives 252, and i = 37 gives 259, which is stored as
  // 3. The result is a repeating ramp instead of a flat picture.
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7);
  corvane::testing::TestPlatform platform;
  Bytes compressed;
  // A failed check returns from this function, so the truncated row is added only when there
  // really is compressed data to cut.
  QVERIFY(CompressToBytes(platform, {levels.data(), 160, 160, 160}, 0.4, compressed) ==
          CodecError::None);
  const QByteArray whole(reinterpret_cast<const char*>(compressed.data()),
                         static_cast<qsizetype>(compressed.size()));
  // 14 + 260 + 600 keeps the first 874 bytes. Unlike the empty file, which stops at "Compressed
  // data cut short", this one gets as far as the decompressor and its own message.
  QTest::newRow("compressed data cut short") << "T.WAV" << whole.left(14 + 260 + 600)
                                             << "Decompress Error!" << "WAV Image Waring";
}

void CommandsTest::openReportsReaderFailuresOnce() {
  QFETCH(QString, name);
  QFETCH(QByteArray, contents);
  QFETCH(QString, text);
  QFETCH(QString, title);
  const QString file = dir_->filePath(name);
  QVERIFY(WriteFile(file, Bytes(contents.begin(), contents.end())));

  TestFrame shown;
  QVERIFY(shown.open(file) == nullptr);
  // Comparing the whole list checks the text and also that no second box followed it.
  QCOMPARE(shown.texts(), std::vector<std::string>{text.toStdString()});
  QCOMPARE(QString::fromStdString(shown.messages[0].title), title);
  QVERIFY(shown.area().subWindowList().isEmpty());
  // Whatever stage the open failed at, each block it took from the platform must have been given
  // back.
  QCOMPARE(shown.platform.liveBlocks(), 0u);
}

void CommandsTest::hourglassDuringOpenArrowWhileAsking() {
  TestFrame shown;
  std::vector<Qt::CursorShape> cursors;
  shown.onMessage = [&](const Shown&) {
    // overrideCursor returns null when no override is set. The blank cursor records that case,
    // since the arrow and the hourglass are the shapes an open uses.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    cursors.push_back(cursor == nullptr ? Qt::BlankCursor : cursor->shape());
  };
  QVERIFY(shown.open(path("X.BMP")) == nullptr);       // fails after opening started
  QVERIFY(shown.open(path("x.txt")) == nullptr);       // fails before
  QCOMPARE(cursors, (std::vector<Qt::CursorShape>{Qt::ArrowCursor, Qt::ArrowCursor}));
  // Both failed opens must have removed every override cursor they set, or the hourglass would
  // stay on after the operation.
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

  // Outside an operation a message leaves the cursor alone.
  shown.platform.showMessage("plain", "t", {});
  // The callback recorded a blank cursor, so showing this message did not put up an arrow of its
  // own.
  QCOMPARE(cursors.back(), Qt::BlankCursor);
}

void CommandsTest::saveAsConvertsEachWay() {
  const QString source = path("A.BMP");
  // The picture is copied under an upper-case name, so the next step can compare extensions that
  // differ in letter case alone.
  QVERIFY(QFile::copy(Fingerprint("neurotech_uareu_012_3_1.bmp"), source));
  TestFrame shown;
  QVERIFY(shown.open(source) != nullptr);

  // "bmp" equals "BMP" once case is ignored, so there is nothing to convert. The command reports
  // that and writes no file.
  shown.saveAs(path("b.bmp"));  // the same extension in other letters
  QCOMPARE(shown.texts(), std::vector<std::string>{"File has not been changed."});
  QVERIFY(!QFileInfo::exists(path("b.bmp")));

  shown.messages.clear();
  shown.saveAs(path("B.TXT"));
  QCOMPARE(shown.texts(), std::vector<std::string>{"File Style Error."});
  QVERIFY(!QFileInfo::exists(path("B.TXT")));

  // The file takes the name as it was typed.
  shown.messages.clear();
  shown.saveAs(path("b.Wav"));
  QVERIFY(shown.messages.empty());
  // The complete listing confirms the name as typed and also that the two refused saves left
  // nothing behind.
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), (QStringList{"A.BMP", "b.Wav"}));
  const Bytes compressed = FileBytes(path("b.Wav"));
  QVERIFY(compressed.size() > 1810);
  QCOMPARE(int(compressed[0]), 0xA0);
  QCOMPARE(int(compressed[1]), 0xFF);
  QVERIFY(shown.frame.timePanel()->text().startsWith("Time="));
  // 116382 is 326 * 357, the number of pixels. The panel's figure therefore leaves out the headers
  // and the padding of the rows.
  QVERIFY(shown.frame.filePanel()->text().startsWith("File Size = 116382, Com File Size = "));

  // Opening the result makes b.Wav the current image and the path to compare with, which turns the
  // next two saves round: .WAV is now refused and .BMP converts.
  DisplayWindow* decompressed = shown.open(path("b.Wav"));
  QVERIFY(decompressed != nullptr);
  QVERIFY(shown.messages.empty());
  QCOMPARE(ChildOf(*decompressed)->windowTitle(), path("b.Wav"));
  QCOMPARE(int(shown.ui().nstyle), int(kCompressedStyle));
  QCOMPARE(int(decompressed->record().Width), 326);
  QCOMPARE(int(decompressed->record().Height), 357);

  shown.saveAs(path("C.WAV"));
  QCOMPARE(shown.texts(), std::vector<std::string>{"File has not been changed."});
  QVERIFY(!QFileInfo::exists(path("C.WAV")));

  shown.messages.clear();
  shown.saveAs(path("C.BMP"));
  QVERIFY(shown.messages.empty());
  const Bytes bitmap = FileBytes(path("C.BMP"));
  // Bitmap rows are padded to a multiple of four bytes, so 326 becomes 328. 328 * 357 = 117096,
  // and with the 1078 bytes ahead of the rows the file has 118174.
  QCOMPARE(bitmap.size(), std::size_t{1078 + 328 * 357});  // rows padded to 328 bytes
  QCOMPARE(int(bitmap[0]), int('B'));
  QCOMPARE(int(bitmap[1]), int('M'));
  // Written as the window holds it: the decompressed image.
  const auto* info = decompressed->record().hInfo.as<const std::uint8_t>();
  // The record in memory starts at the info header, so the 14-byte file header is skipped. From
  // there to the end, the file must equal the memory byte for byte.
  QVERIFY(std::equal(bitmap.begin() + 14, bitmap.end(), info));
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void CommandsTest::saveAsComparesWithTheLastOpenedPath() {
  const QString source = path("A.BMP");
  QVERIFY(QFile::copy(Fingerprint("fvc2002_db3_101_2.bmp"), source));
  TestFrame shown;
  QVERIFY(shown.open(source) != nullptr);

  // The open fails, but D.WAV replaces the stored path while the bitmap's window stays open. The
  // image and the path compared now differ in type.
  QVERIFY(shown.open(path("D.WAV")) == nullptr);  // there is no such file
  QCOMPARE(shown.ui().szFullFileName, path("D.WAV"));
  shown.messages.clear();
  // The extension is compared with D.WAV, not with the type of the image on display, so this save
  // counts as unchanged.
  shown.saveAs(path("E.WAV"));
  QCOMPARE(shown.texts(), std::vector<std::string>{"File has not been changed."});
  QVERIFY(!QFileInfo::exists(path("E.WAV")));

  // Activating the bitmap's window makes its path the one compared again.
  shown.area().setActiveSubWindow(nullptr);
  // The bitmap's window was already the active one, and activating it again would change nothing.
  // Clearing the active window first makes this call a real activation.
  shown.area().setActiveSubWindow(shown.area().subWindowList().first());
  QCOMPARE(shown.ui().szFullFileName, source);
  shown.messages.clear();
  // The comparison is now between A.BMP and E.WAV, so the same request that was refused above
  // converts the image.
  shown.saveAs(path("E.WAV"));
  QVERIFY(shown.messages.empty());
  QVERIFY(QFileInfo::exists(path("E.WAV")));
}

void CommandsTest::saveAsWithoutAnImage() {
  TestFrame shown;
  // With no image window, a known extension is ignored silently: no message appears and no file is
  // written.
  shown.saveAs(path("F.BMP"));
  shown.saveAs(path("F.WAV"));
  QVERIFY(shown.messages.empty());
  // The extension is judged even when there is no image, so an unknown one is still reported.
  shown.saveAs(path("F.TXT"));
  QCOMPARE(shown.texts(), std::vector<std::string>{"File Style Error."});

  // Nor after the last image window has gone.
  const QString source = path("A.BMP");
  QVERIFY(QFile::copy(Fingerprint("fvc2002_db3_101_2.bmp"), source));
  DisplayWindow* display = shown.open(source);
  QVERIFY(display != nullptr);
  ChildOf(*display)->close();
  // The current window may be cleared only by a later event, so QTRY_COMPARE keeps the event loop
  // running until it is null or the wait times out.
  QTRY_COMPARE(shown.ui().hCurrentWnd.data(), nullptr);
  shown.messages.clear();
  // The last opened path was A.BMP, so .WAV would be a conversion. The silence therefore comes
  // from the absence of an image and not from a matching extension.
  shown.saveAs(path("G.WAV"));
  QVERIFY(shown.messages.empty());
  QVERIFY(!QFileInfo::exists(path("F.BMP")) && !QFileInfo::exists(path("F.WAV")) &&
          !QFileInfo::exists(path("G.WAV")));
}

void CommandsTest::cancelledDialogsChangeNothing() {
  TestFrame shown;
  shown.ui().szFileName = path("kept.BMP");
  shown.command(kCmdOpen, {QString()});
  shown.command(kCmdSaveAs, {QString()});
  QVERIFY(shown.messages.empty());
  // The name chosen in the dialog and the path of the opened file are kept separately, and a
  // cancelled dialog must change neither.
  QCOMPARE(shown.ui().szFileName, path("kept.BMP"));
  QCOMPARE(shown.ui().szFullFileName, QString());
  QCOMPARE(int(shown.ui().nstyle), int(kNoStyle));
}

void CommandsTest::dialogsShareTheirDescription() {
  // The values are copied while the runner has the dialog in hand, so the checks further down do
  // not depend on how long the dialog lives.
  struct Seen {
    QString title;
    QFileDialog::AcceptMode mode;
    QString filter;
    QString startName;
    QString folder;
    bool widgetBased;
    QStringList filters;
  };
  std::vector<Seen> seen;
  const auto record = [&](FileDialog& dialog) {
    // value(0) yields an empty string when nothing is selected, so a missing start name fails a
    // comparison instead of stopping the program.
    seen.push_back({dialog.windowTitle(), dialog.acceptMode(), dialog.selectedNameFilter(),
                    dialog.selectedFiles().value(0), dialog.directory().absolutePath(),
                    dialog.testOption(QFileDialog::DontUseNativeDialog), dialog.nameFilters()});
  };
  TestFrame shown;
  // The runner stands in for the modal loop: it makes the choice and returns the dialog's result,
  // so no timer is needed to answer the dialog.
  shown.frame.setFileDialogRunner([&](FileDialog& dialog) {
    record(dialog);
    // P.WAV does not exist, so the open that follows fails. Its name and file type must still be
    // remembered, because the Save As dialog is expected to start from them.
    dialog.selectFile(path("P.WAV"));
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    dialog.accept();
    return dialog.result();
  });
  shown.ui().szFileName = path("start.BMP");
  shown.command(kCmdOpen);
  shown.frame.setFileDialogRunner([&](FileDialog& dialog) {
    record(dialog);
    // Rejecting ends Save As once the dialog has been recorded, so nothing is written.
    return int(QDialog::Rejected);
  });
  shown.command(kCmdSaveAs);

  QCOMPARE(seen.size(), 2u);
  QCOMPARE(seen[0].title, QStringLiteral("Open"));
  QCOMPARE(seen[1].title, QStringLiteral("Save As"));
  QCOMPARE(seen[0].mode, QFileDialog::AcceptOpen);
  QCOMPARE(seen[1].mode, QFileDialog::AcceptSave);
  // Each starts with the last name chosen and the last file type.
  QCOMPARE(seen[0].startName, path("start.BMP"));
  QCOMPARE(seen[0].folder, dir_->path());
  QCOMPARE(seen[0].filter, QStringLiteral("Image Files (*.BMP)"));
  QCOMPARE(seen[1].startName, path("P.WAV"));
  QCOMPARE(seen[1].filter, QStringLiteral("Compressed (*.WAV)"));
  for (const Seen& dialog : seen) {
    QVERIFY(dialog.widgetBased);
    QCOMPARE(dialog.filters, (QStringList{"Image Files (*.BMP)", "Compressed (*.WAV)"}));
  }
}

void CommandsTest::dialogListsBothCasesOfAnExtension() {
  for (const char* name : {"a.bmp", "b.BMP", "c.Bmp", "d.wav", "e.WAV", "f.txt"})
    QVERIFY(WriteFile(path(name), Bytes{1}));
  // The index counts from 1, so 1 selects the bitmaps. The list from nameFilters counts from 0,
  // which is why at(1) below is the compressed type.
  int filterIndex = 1;
  const auto dialog = MakeFileDialog(FileDialogKind::Open, nullptr, path("a.bmp"), filterIndex);
  dialog->show();
  // Qt reads the folder in the background, so the names arrive some time after show. QTRY_COMPARE
  // repeats the listing until it matches or times out.
  QTRY_COMPARE(Listed(*dialog), (QStringList{"a.bmp", "b.BMP", "c.Bmp"}));
  dialog->selectNameFilter(dialog->nameFilters().at(1));
  QTRY_COMPARE(Listed(*dialog), (QStringList{"d.wav", "e.WAV"}));
}

void CommandsTest::saveAsAsksBeforeOverwriting() {
  const QString existing = path("O.WAV");
  QVERIFY(WriteFile(existing, Bytes{1, 2, 3}));
  // A dialog that was accepted cannot be asked again, so each answer gets a new one. O.WAV stays
  // in place throughout, because accepting the dialog writes nothing.
  for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
    int filterIndex = 1;
    const auto dialog = MakeFileDialog(FileDialogKind::SaveAs, nullptr, existing, filterIndex);
    QString question;
    // accept does not return until the question is answered, so the click has to come from inside
    // the question's event loop.
    AnswerModal([&] { dialog->accept(); }, [&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      QVERIFY(box != nullptr);
      question = box->text();
      box->button(button)->click();
    });
    QVERIFY(question.contains("O.WAV"));
    // After No the dialog has not finished and its result is still the initial 0. After Yes it
    // ends as accepted.
    QCOMPARE(dialog->result(), button == QMessageBox::Yes ? int(QDialog::Accepted) : 0);
  }
  // Open asks nothing.
  int filterIndex = 1;
  const auto open = MakeFileDialog(FileDialogKind::Open, nullptr, existing, filterIndex);
  open->accept();
  QCOMPARE(open->result(), int(QDialog::Accepted));
}

void CommandsTest::dialogsRefuseAMissingFolder() {
  for (const FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::SaveAs}) {
    int filterIndex = 1;
    // The folder "none" is never created, so the path fails at its folder and not just at its file
    // name.
    const auto dialog = MakeFileDialog(kind, nullptr, path("none/X.BMP"), filterIndex);
    QString warning;
    AnswerModal([&] { dialog->accept(); }, [&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      QVERIFY(box != nullptr);
      warning = box->text();
      box->accept();
    });
    QVERIFY(warning.contains("Path not found"));
    // Once the warning is closed the dialog remains unfinished, for Open as well as for Save As,
    // so the user can correct the path.
    QCOMPARE(dialog->result(), 0);
  }
  // A file that does not exist in a folder that does is a name Open takes.
  int filterIndex = 1;
  const auto open = MakeFileDialog(FileDialogKind::Open, nullptr, path("X.BMP"), filterIndex);
  open->accept();
  QCOMPARE(open->result(), int(QDialog::Accepted));
  QCOMPARE(open->selectedFiles(), QStringList{path("X.BMP")});
}

// QTEST_MAIN creates the QApplication that widgets need. The include after it brings in the
// meta-object code, which is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
