#include "bench/measure.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvane::bench {

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

namespace {

double Now(Clock clock) {
  timespec now{};
  clock_gettime(clock == Clock::Wall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

double MedianSeconds(unsigned repeat, const std::function<void()>& work, Clock clock) {
  if (repeat == 0) {
    const double start = Now(clock);
    work();
    return Now(clock) - start;
  }
  work();
  std::vector<double> seconds;
  for (unsigned i = 0; i < std::max(1u, repeat); ++i) {
    const double start = Now(clock);
    work();
    seconds.push_back(Now(clock) - start);
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

// Nearest-rank quartiles: a few rounds give spreads of measured values,
// not of interpolated ones.
Spread Quartiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t last = values.size() - 1;
  return {values[last / 4], values[last / 2], values[last - last / 4]};
}

double Psnr(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded) {
  double squared = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double d = double(original[i]) - double(decoded[i]);
    squared += d * d;
  }
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(original.size()) / squared);
}

void MeasuringPlatform::note(void* block, std::size_t size) {
  if (block == nullptr) return;
  sizes_[block] = size;
  live_ += size;
  peak_ = std::max(peak_, live_);
}

void* MeasuringPlatform::allocateZeroed(std::size_t size) {
  void* block = PosixPlatform::allocateZeroed(size);
  const std::lock_guard lock(mutex_);
  note(block, size);
  return block;
}

void* MeasuringPlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  void* grown = PosixPlatform::reallocate(block, oldSize, newSize);
  const std::lock_guard lock(mutex_);
  if (grown != nullptr) {
    live_ -= sizes_[block];
    sizes_.erase(block);
    note(grown, newSize);
  }
  return grown;
}

void MeasuringPlatform::release(void* block) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = sizes_.find(block);
    if (found != sizes_.end()) {
      live_ -= found->second;
      sizes_.erase(found);
    }
  }
  PosixPlatform::release(block);
}

}  // namespace corvane::bench
