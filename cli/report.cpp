/*
 * Turns each finished result into records, messages and running totals, and the totals into a
 * closing line and an exit status. Results go to standard output through PrintOut, everything else
 * to stderr, where the progress line is cleared before other text. Nothing here takes a lock, so
 * calls on one report must not overlap. finish() belongs after the last finished(), since it reads
 * the totals as they stand.
 */
#include "cli/report.h"

#include <sys/resource.h>

#include <cstdio>

#include "cli/json.h"
#include "cli/standard_output.h"

namespace corvane::cli {
namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A failure's reason as a record gives it: the file at fault named when it is
// not the input itself (an output that exists).
std::string ErrorText(const std::string& input, const Status& status) {
  if (status.file().empty() || status.file() == input) return status.reason();
  return status.file() + ": " + status.reason();
}

}  // namespace

std::uint64_t PeakMemoryBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes on Linux
}

// The progress line takes its total from names_, not from the moved-from parameter, so names_ must
// stay declared before progress_.
BatchReport::BatchReport(std::vector<std::string> names, ReportStyle style)
    : names_(std::move(names)),
      style_(style),
      progress_(names_.size(), style.progress && style.verbosity != Verbosity::Quiet) {}

void BatchReport::printError(const std::string& line) {
  progress_.clear();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void BatchReport::printRecord(std::size_t index, const TaskResult& result) {
  const Status& status = result.status;
  // A successful info task has already formatted its record; a failed one gets a record below with
  // just the file and its error.
  if (style_.records == Records::Info && status.ok()) {
    PrintOut(result.output);  // the task's own record
    return;
  }
  const std::string input = InputName(names_[index]);
  JsonObject record;
  record.text("file", input);
  if (style_.records == Records::Info) {
    record.text("error", ErrorText(input, status));
  } else if (status.skipped()) {
    record.text("status", "skipped").text("reason", status.reason());
  } else if (!status.ok()) {
    record.text("status", "failed").text("error", ErrorText(input, status));
  } else {
    record.text("status", "done")
        .text("output", OutputName(result.outputPath))
        .integer("width", result.width)
        .integer("height", result.height)
        .integer("bytes_in", result.bytesIn)
        .integer("bytes_out", result.bytesOut)
        .number("ratio", result.ratio)
        .number("seconds", result.seconds);
  }
  PrintOut(record.str() + "\n");
}

void BatchReport::finished(std::size_t index, TaskResult result) {
  ++finished_;
  const Status& status = result.status;
  if (style_.records != Records::None) printRecord(index, result);
  // Tested before ok(), because a skip carries a reason too and so is not ok(); the other order
  // would count it as failed.
  if (status.skipped()) {
    ++skipped_;
    if (style_.verbosity == Verbosity::Verbose)
      printError(std::string(kProgramName) + ": " + status.file() + ": skipped: " + status.reason());
  } else if (!status.ok()) {
    ++failed_;
    // A status that names no file is given the input's name, so the line still tells which file
    // failed.
    printError(FailureLine(status.file().empty()
                               ? Status::Failed(InputName(names_[index]), status.reason())
                               : status));
  } else {
    bytesIn_ += result.bytesIn;
    bytesOut_ += result.bytesOut;
    ratioSum_ += result.ratio;
    if (style_.records == Records::None && !result.output.empty()) PrintOut(result.output);
    if (style_.verbosity == Verbosity::Verbose && !result.detail.empty())
      printError(result.detail + ", " + Fixed(result.seconds * 1000, 1) + " ms");
  }
  progress_.update(finished_, bytesIn_);
}

void BatchReport::waiting() { progress_.update(finished_, bytesIn_); }

// Skipped files do not affect the exit status: one failure makes it 1, while a batch of skips
// alone, or an empty one, returns 0.
int BatchReport::finish() {
  progress_.clear();
  // Only folders can expand to nothing; an empty batch is done, but say so.
  if (names_.empty() && style_.verbosity != Verbosity::Quiet)
    std::fprintf(stderr, "%s: %.*s\n", kProgramName, static_cast<int>(style_.nothingFound.size()),
                 style_.nothingFound.data());
  // Verbose asks for the summary even when the style does not; Quiet suppresses it even when the
  // style does.
  const bool wanted = style_.verbosity == Verbosity::Verbose ||
                      (style_.summary && style_.verbosity == Verbosity::Normal);
  if (wanted) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // With 10 finished, 1 failed and 2 skipped, 7 are done.
    const std::size_t done = finished_ - failed_ - skipped_;
    std::string line = std::string(kProgramName) + ": " + std::to_string(done) + " of " +
                       std::to_string(names_.size()) + " files done, " + std::to_string(failed_) +
                       " failed" + (skipped_ > 0 ? ", " + std::to_string(skipped_) + " skipped" : "") +
                       "; " + std::to_string(bytesIn_) + " bytes in, " +
                       std::to_string(bytesOut_) + " bytes out";
    // The mean is taken over files, not bytes: ratios of 10 and 20 give 15.00 : 1 whatever the
    // file sizes. With none done there is nothing to divide by.
    if (done > 0)
      line += ", mean ratio " + Fixed(ratioSum_ / static_cast<double>(done), 2) + " : 1";
    line += "; " + Fixed(seconds, 2) + " s";
    if (style_.verbosity == Verbosity::Verbose)
      line +=
          "; peak memory " + Fixed(static_cast<double>(PeakMemoryBytes()) / (1 << 20), 1) + " MiB";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return failed_ == 0 ? 0 : 1;
}

}  // namespace corvane::cli
