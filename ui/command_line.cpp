#include "ui/command_line.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

#include "ui/viewer_style.h"
#include "ui/vrekmain.h"

namespace corvane::ui {
namespace {

constexpr char kVersion[] = "Corvane version 0.1";

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool options = true;
  for (const QString& word : arguments) {
    if (options && word == QLatin1String("--")) {
      options = false;
    } else if (options && (word == QLatin1String("--help") || word == QLatin1String("-h"))) {
      line.help = true;
    } else if (options && word == QLatin1String("--version")) {
      line.version = true;
    } else if (options && word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
      if (line.error.isEmpty()) line.error = QStringLiteral("unknown option '%1'").arg(word);
    } else {
      line.files << word;
    }
  }
  return line;
}

QString UsageText() {
  return QStringLiteral(
      "usage: corvane [FILE]...\n"
      "Views and compresses 256-level grayscale images. Each FILE, a bitmap\n"
      "(.BMP) or a compressed image (.WAV), opens in its own window.\n"
      "\n"
      "  -h, --help  print this text and end\n"
      "  --version   print the version and end\n");
}

int RunDesktopProgram(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  const CommandLine line = ParseCommandLine(arguments);
  if (!line.error.isEmpty()) {
    Print(stderr, QStringLiteral("corvane: %1\nTry 'corvane --help'.\n").arg(line.error));
    return 2;
  }
  if (line.help) {
    Print(stdout, UsageText());
    return 0;
  }
  if (line.version) {
    Print(stdout, QStringLiteral("%1\n").arg(QLatin1String(kVersion)));
    return 0;
  }
  // A file size limit (ulimit -f) then fails the write that reaches it, which
  // Save As reports with its reason, rather than ending the program with
  // every image open in it.
  std::signal(SIGXFSZ, SIG_IGN);
  // The toolkit's own options are not taken: only the program name is
  // passed on, so every other word was a file or an option above.
  int toolkitArgc = argc > 0 ? 1 : 0;
  QApplication application(toolkitArgc, argv);
  QApplication::setStyle(new ViewerStyle);
  QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));  // its desktop entry
  StartupOptions options;
  for (const QString& file : line.files) options.files << QFileInfo(file).absoluteFilePath();
  return WinMain(std::move(options));
}

}  // namespace corvane::ui
