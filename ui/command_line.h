// What the desktop program takes from its command line: image files to open
// at start-up, as a file manager's "Open with" passes them.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane::ui {

struct CommandLine {
  QStringList files;     // as given; opened in this order
  bool help = false;     // --help or -h: print the usage and end
  bool version = false;  // --version: print the version and end
  QString error;         // an option the program does not know, or empty
};

// Reads the arguments after the program's name. A word starting with "-" is
// an option; after "--" every word is a file, so "--" "-x.bmp" opens "-x.bmp".
CommandLine ParseCommandLine(const QStringList& arguments);

// "usage: corvane [FILE]..." and what it does.
QString UsageText();

// Runs the program for the command line `argv`: prints the usage, the
// version or an error (exit code 2), or starts it with the files named.
// Needs no QApplication; makes its own.
int RunDesktopProgram(int argc, char** argv);

}  // namespace corvane::ui
