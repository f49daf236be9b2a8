// Save As onto names that are not plain new files (a folder that refuses us,
// a FIFO, a device node, a symbolic link, a private file) and onto a disk that
// takes only part of the file: what is refused is never replaced, what is
// replaced keeps its link and its permissions, and every message names the
// file with the system's reason.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <optional>

#include "frame_fixture.h"
#include "tests/support/fixture_images.h"

using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::testing;
using corvane::testing::Bytes;

namespace {

enum class Target { RefusingFolder, Fifo, Device, Symlink, PrivateFile };

const Bytes kOld{'o', 'l', 'd'};

mode_t KindOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

mode_t PermissionsOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Hidden names anywhere under `folder`: temporaries left behind.
QStringList HiddenUnder(const QString& folder) {
  QStringList hidden;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = it.next();
    if (it.fileName().startsWith(QLatin1Char('.'))) hidden << name;
  }
  return hidden;
}

}  // namespace

class SaveTargetsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
    QVERIFY(OpenToOthers(dir_->path()));  // for the refusing folder's ordinary user
  }

  void saveAsOntoAwkwardTargets_data();
  void saveAsOntoAwkwardTargets();
  void saveAsOntoAFullDisk_data();
  void saveAsOntoAFullDisk();

 private:
  QString path(const QString& name) const { return dir_->filePath(name); }
  // Opens an image that Save As turns into a file of `extension`: a bitmap
  // for "WAV", a compressed file for "BMP".
  bool openSourceFor(TestFrame& shown, const QString& extension);
  std::optional<QTemporaryDir> dir_;
};

bool SaveTargetsTest::openSourceFor(TestFrame& shown, const QString& extension) {
  const QString print = Fingerprint("fvc2002_db3_101_2.bmp");
  if (extension == "WAV") {
    const QString source = path("A.BMP");
    return QFile::copy(print, source) && shown.open(source) != nullptr;
  }
  const QString source = path("A.WAV");
  const Bytes file = corvane::testing::Compressed(
      corvane::testing::LoadFingerprint(print.toStdString()), 15);
  return !file.empty() && WriteFile(source, file) && shown.open(source) != nullptr;
}

void SaveTargetsTest::saveAsOntoAwkwardTargets_data() {
  QTest::addColumn<int>("target");
  QTest::addColumn<QString>("extension");
  QTest::addColumn<QString>("reason");  // after the path in the box; empty when saved
  for (const QString extension : {"WAV", "BMP"}) {
    const auto row = [&](const char* name, Target target) -> QTestData& {
      return QTest::newRow(qPrintable(QStringLiteral("%1, .%2").arg(name, extension)))
             << int(target) << extension;
    };
    row("folder that refuses us", Target::RefusingFolder) << "Permission denied";
    row("FIFO", Target::Fifo) << "is a FIFO, not a regular file; not replaced";
    row("device node", Target::Device) << "is a device, not a regular file; not replaced";
    row("symbolic link", Target::Symlink) << "";
    row("mode 600 file", Target::PrivateFile) << "";
  }
}

void SaveTargetsTest::saveAsOntoAwkwardTargets() {
  QFETCH(int, target);
  QFETCH(QString, extension);
  QFETCH(QString, reason);
  const auto kind = static_cast<Target>(target);
  const QByteArray suffix = "." + extension.toLatin1();
  QString chosen;     // the name given to Save As
  QString written;    // the file that is to hold the image
  mode_t kindBefore = S_IFREG;
  switch (kind) {
    case Target::RefusingFolder:
      QVERIFY(QDir().mkdir(path("locked")));
      QVERIFY(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                        QFile::ReadGroup | QFile::ExeGroup |
                                                        QFile::ReadOther | QFile::ExeOther));
      chosen = path("locked/B" + suffix);
      kindBefore = 0;  // nothing there
      break;
    case Target::Fifo:
      chosen = path("pipe" + suffix);
      QVERIFY(::mkfifo(QFile::encodeName(chosen).constData(), 0666) == 0);
      kindBefore = S_IFIFO;
      break;
    case Target::Device:
      chosen = path("node" + suffix);
      // The memory device that discards what it is given: harmless if written.
      if (::mknod(QFile::encodeName(chosen).constData(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        QSKIP("making a device node needs a power this user lacks");
      kindBefore = S_IFCHR;
      break;
    case Target::Symlink:
      QVERIFY(QDir().mkdir(path("elsewhere")));
      written = path("elsewhere/real" + suffix);
      QVERIFY(WriteFile(written, kOld));
      chosen = path("link" + suffix);
      QVERIFY(QFile::link("elsewhere/real" + suffix, chosen));
      kindBefore = S_IFLNK;
      break;
    case Target::PrivateFile:
      chosen = written = path("private" + suffix);
      QVERIFY(WriteFile(written, kOld));
      QVERIFY(QFile::setPermissions(written, QFile::ReadOwner | QFile::WriteOwner));
      break;
  }

  TestFrame shown;
  QVERIFY(openSourceFor(shown, extension));
  shown.saveAs(path("fresh" + suffix));  // what the image saves as
  const Bytes expected = FileBytes(path("fresh" + suffix));
  QVERIFY(expected.size() > 1000);
  QVERIFY(shown.messages.empty());

  // The dialog as ourselves, the saving as a user the folder refuses (root
  // could write in it).
  std::optional<AsOrdinaryUser> user;
  if (kind == Target::RefusingFolder) shown.onAnswered = [&] { user.emplace(); };
  shown.saveOver(chosen);
  user.reset();
  QCOMPARE(KindOf(chosen), kindBefore);
  QCOMPARE(HiddenUnder(dir_->path()), QStringList());
  if (reason.isEmpty()) {
    QVERIFY(shown.messages.empty());
    QCOMPARE(FileBytes(written), expected);
    QCOMPARE(QFile::symLinkTarget(chosen), kind == Target::Symlink ? written : QString());
    if (kind == Target::PrivateFile) QCOMPARE(PermissionsOf(written), mode_t{0600});
  } else {
    QCOMPARE(shown.texts(), std::vector<std::string>{"Can not open targetfile!\n" +
                                                     chosen.toStdString() + ": " +
                                                     reason.toStdString()});
    if (kind == Target::RefusingFolder)
      QCOMPARE(QDir(path("locked")).entryList(QDir::Files), QStringList());
  }
}

void SaveTargetsTest::saveAsOntoAFullDisk_data() {
  QTest::addColumn<QString>("extension");
  QTest::newRow("compressing into .WAV") << "WAV";
  QTest::newRow("writing a .BMP") << "BMP";
}

// A file size limit stands for a disk that fills up: the write that reaches
// it fails (the program ignores SIGXFSZ, which would otherwise end it), the
// file it would have replaced stays, and nothing is left beside it.
void SaveTargetsTest::saveAsOntoAFullDisk() {
  QFETCH(QString, extension);
  const QString target = path("B." + extension);
  QVERIFY(WriteFile(target, kOld));
  TestFrame shown;
  QVERIFY(openSourceFor(shown, extension));

  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit before {};
  QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
  struct rlimit capped = before;
  capped.rlim_cur = 4096;
  QVERIFY(::setrlimit(RLIMIT_FSIZE, &capped) == 0);
  shown.saveOver(target);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldSignal);

  QCOMPARE(shown.texts(), std::vector<std::string>{"Can not write targetfile!\n" +
                                                   target.toStdString() + ": File too large"});
  QCOMPARE(FileBytes(target), kOld);
  QCOMPARE(HiddenUnder(dir_->path()), QStringList());
}

QTEST_MAIN(SaveTargetsTest)
#include "tst_save_targets.moc"
