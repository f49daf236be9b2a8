// What a batch tells its user: a line on stderr for each failure, the
// results meant for standard output (with --json a record for every file,
// failures and skips included), the --verbose line of each file, the progress
// line, and a closing summary: files done, failed and skipped (adding up to
// the files found), bytes in and out, the mean ratio, the wall time (and the
// peak memory with --verbose).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace corvane::cli {

// What --json prints for each file.
enum class Records {
  None,
  Coding,  // compress, decompress: every file with its status
  Info,    // info: the task's own record, or the file and its error
};

struct ReportStyle {
  Verbosity verbosity = Verbosity::Normal;
  Records records = Records::None;
  bool summary = false;   // close with the summary line
  bool progress = false;  // draw the progress line
  // Said when the inputs were folders with nothing to take in them.
  std::string_view nothingFound = "no files found";
};

class BatchReport : public BatchObserver {
 public:
  // `names` name the inputs, for failures that do not name their file.
  BatchReport(std::vector<std::string> names, ReportStyle style);

  void finished(std::size_t index, TaskResult result) override;
  void waiting() override;

  // Writes the summary, if the style wants one; returns the exit status.
  int finish();

 private:
  void printError(const std::string& line);
  void printRecord(std::size_t index, const TaskResult& result);

  std::vector<std::string> names_;
  ReportStyle style_;
  ProgressLine progress_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::size_t finished_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::uint64_t bytesIn_ = 0;
  std::uint64_t bytesOut_ = 0;
  double ratioSum_ = 0;
};

// The process's peak resident memory in bytes.
std::uint64_t PeakMemoryBytes();

}  // namespace corvane::cli
