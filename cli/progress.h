// The progress line of a batch on a terminal: files done of the total and the
// throughput, redrawn in place at most a few times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace corvane::cli {

class ProgressLine {
 public:
  // Draws nothing unless `enabled`.
  ProgressLine(std::size_t total, bool enabled);

  void update(std::size_t done, std::uint64_t bytesIn);
  // Takes the line away, so that other text can be written on stderr.
  void clear();

  bool shown() const { return shown_; }

 private:
  using Clock = std::chrono::steady_clock;

  std::size_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDrawn_{};
};

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace corvane::cli
