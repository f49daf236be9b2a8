#include <QApplication>

#include "ui/vrekmain.h"

int main(int argc, char** argv) {
  // The program takes nothing from its command line, not even the toolkit's
  // own options: only the program name is passed on.
  int toolkitArgc = argc > 0 ? 1 : 0;
  QApplication application(toolkitArgc, argv);
  return corvane::ui::WinMain();
}
