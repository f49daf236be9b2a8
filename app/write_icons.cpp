// Writes the program's icon as OUTPUT_FOLDER/NxN/apps/corvane.png for every
// size it is installed at, the layout of a desktop icon theme. Run by the
// build.
#include <QDir>
#include <QString>

#include <cstdio>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: corvane-write-icons OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (const int size : corvane::ui::kIconSizes) {
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString path = apps + QStringLiteral("/corvane.png");
    if (!QDir().mkpath(apps) ||
        !corvane::ui::AppIconImage(size).save(path)) {
      std::fprintf(stderr, "corvane-write-icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
