/*
 * Redraws one line on stderr from running totals passed in by the caller, so an update dropped for
 * coming too soon loses nothing.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace corvane::cli {

ProgressLine::ProgressLine(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}

void ProgressLine::update(std::size_t done, std::uint64_t bytesIn) {
  const auto now = Clock::now();
  if (!enabled_ || now - lastDrawn_ < std::chrono::milliseconds(200)) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double filesPerSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double megabytesPerSecond = seconds > 0 ? static_cast<double>(bytesIn) / 1e6 / seconds : 0;
  // The carriage return and erase sequence wipe the old line first, so a shorter one leaves no
  // tail behind.
  std::fprintf(stderr, "\r\033[K%zu of %zu files, %.1f files/s, %.1f MB/s", done, total_,
               filesPerSecond, megabytesPerSecond);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::clear() {
  // With nothing drawn, no escape sequence reaches stderr, even when it is a file.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace corvane::cli
