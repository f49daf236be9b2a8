/*
 * Formats the messages that name a file or refuse a command line; the two functions that print
 * write to stderr at once, and the others return text.
 */
#include "cli/status.h"

#include <cstdio>

namespace corvane::cli {

std::string InputName(const std::string& path) { return path == "-" ? "(standard input)" : path; }

std::string OutputName(const std::string& path) { return path == "-" ? "(standard output)" : path; }

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgramName, reason.c_str(), kProgramName);
  return 2;
}

void ReportNote(const std::string& file, const std::string& note) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgramName, file.c_str(), note.c_str());
}

std::string FailureLine(const Status& status) {
  std::string line = kProgramName;
  // Without a file the line is just the program's name and the reason, with no empty field
  // between.
  if (!status.file().empty()) line += ": " + status.file();
  return line + ": " + status.reason();
}

}  // namespace corvane::cli
