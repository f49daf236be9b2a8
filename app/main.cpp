/*
 * Passes the process arguments to RunDesktopProgram and returns its result as the exit status.
 */
#include "ui/command_line.h"

int main(int argc, char** argv) { return corvane::ui::RunDesktopProgram(argc, argv); }
