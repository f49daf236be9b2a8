#include "cli/report.h"

#include <sys/resource.h>

#include <cstdio>

namespace corvane::cli {
namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::uint64_t PeakMemoryBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes on Linux
}

BatchReport::BatchReport(std::vector<std::string> names, ReportStyle style)
    : names_(std::move(names)),
      style_(style),
      progress_(names_.size(), style.progress && style.verbosity != Verbosity::Quiet) {}

void BatchReport::printError(const std::string& line) {
  progress_.clear();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void BatchReport::finished(std::size_t index, TaskResult result) {
  ++finished_;
  if (!result.status.ok()) {
    ++failed_;
    const Status& status = result.status;
    printError(FailureLine(status.file().empty()
                               ? Status::Failed(InputName(names_[index]), status.reason())
                               : status));
  } else {
    bytesIn_ += result.bytesIn;
    bytesOut_ += result.bytesOut;
    ratioSum_ += result.ratio;
    if (!result.output.empty()) std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    if (style_.verbosity == Verbosity::Verbose && !result.detail.empty())
      printError(result.detail + ", " + Fixed(result.seconds * 1000, 1) + " ms");
  }
  progress_.update(finished_, bytesIn_);
}

void BatchReport::waiting() { progress_.update(finished_, bytesIn_); }

int BatchReport::finish() {
  progress_.clear();
  std::fflush(stdout);
  // Only folders can expand to nothing; an empty batch is done, but say so.
  if (names_.empty() && style_.verbosity != Verbosity::Quiet)
    std::fprintf(stderr, "%s: %.*s\n", kProgramName, static_cast<int>(style_.nothingFound.size()),
                 style_.nothingFound.data());
  const bool wanted = style_.verbosity == Verbosity::Verbose ||
                      (style_.summary && style_.verbosity == Verbosity::Normal);
  if (wanted) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::size_t done = finished_ - failed_;
    std::string line = std::string(kProgramName) + ": " + std::to_string(done) + " of " +
                       std::to_string(names_.size()) + " files done, " + std::to_string(failed_) +
                       " failed; " + std::to_string(bytesIn_) + " bytes in, " +
                       std::to_string(bytesOut_) + " bytes out";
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
