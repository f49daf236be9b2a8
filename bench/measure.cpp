/*
 * Provides the benchmarks' argument parsing, timing, quartiles, image quality scores and an
 * allocation-counting platform. The free functions keep no state between calls. MeasuringPlatform
 * leaves the real memory work to PosixPlatform and records each live block's size under a mutex,
 * from which it keeps the current total and its peak.
 */
#include "bench/measure.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvane::bench {

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "15x" fails the end test. Empty
  // or overflowing text sets error, and leading spaces or a plus sign are refused.
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

namespace {

double Now(Clock clock) {
  timespec now{};
  // The monotonic clock does not jump when the system time is set. The process clock adds up the
  // CPU time of all threads, so it exceeds elapsed time when several work at once.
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
  // An untimed first run, so that cold caches and first allocations stay out of the median.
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
  // The value of rank ceil(p n), counted from 1.
  const std::size_t n = values.size();
  // Integer division forms the ceilings. For 10, 20, 30, 40, 50 the indexes are 1, 2 and 3, giving
  // 20, 30 and 40; a single value serves as all three.
  return {values[(n + 3) / 4 - 1], values[(n + 1) / 2 - 1], values[(3 * n + 3) / 4 - 1]};
}

double Psnr(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded) {
  double squared = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double d = double(original[i]) - double(decoded[i]);
    squared += d * d;
  }
  // Identical images would divide by zero, so they get a fixed finite score. For scale, an error
  // of 1 in each pixel gives about 48.13 dB.
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(original.size()) / squared);
}

namespace {

constexpr int kSsimWindow = 11;
constexpr double kSsimSigma = 1.5;

std::array<double, kSsimWindow> GaussianTaps() {
  std::array<double, kSsimWindow> taps{};
  double sum = 0.0;
  for (int i = 0; i < kSsimWindow; ++i) {
    const double x = i - kSsimWindow / 2;
    taps[static_cast<std::size_t>(i)] = std::exp(-x * x / (2 * kSsimSigma * kSsimSigma));
    sum += taps[static_cast<std::size_t>(i)];
  }
  // With weights that sum to 1 the filtered values are true weighted means, so a flat area keeps
  // its own level.
  for (double& tap : taps) tap /= sum;
  return taps;
}

}  // namespace

// The five local moments are filtered down the columns into one row of
// sums per output row, then across it: windows wholly inside the image only.
double Ssim(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded,
            std::uint16_t width, std::uint16_t height) {
  // No whole window fits, and the window count that divides the total at the end would be zero or
  // negative.
  if (width < kSsimWindow || height < kSsimWindow) return 0.0;
  constexpr double kC1 = (0.01 * 255) * (0.01 * 255), kC2 = (0.03 * 255) * (0.03 * 255);
  const std::array<double, kSsimWindow> taps = GaussianTaps();
  const std::size_t w = width;
  std::vector<std::array<double, 5>> column(w);
  double total = 0.0;
  for (std::size_t top = 0; top + kSsimWindow <= height; ++top) {
    for (std::size_t x = 0; x < w; ++x) {
      std::array<double, 5> m{};
      for (std::size_t k = 0; k < kSsimWindow; ++k) {
        const double a = original[(top + k) * w + x], b = decoded[(top + k) * w + x];
        const double t = taps[k];
        // The slots hold the weighted means of a, b, a squared, b squared and a times b, in that
        // order.
        m[0] += t * a;
        m[1] += t * b;
        m[2] += t * a * a;
        m[3] += t * b * b;
        m[4] += t * a * b;
      }
      column[x] = m;
    }
    for (std::size_t left = 0; left + kSsimWindow <= w; ++left) {
      std::array<double, 5> m{};
      for (std::size_t k = 0; k < kSsimWindow; ++k) {
        // Filtering down and then across equals weighting the full 11 x 11 window by the product
        // of two taps, at 22 steps instead of 121.
        for (std::size_t j = 0; j < 5; ++j) m[j] += taps[k] * column[left + k][j];
      }
      const double mx = m[0], my = m[1];
      // Variance is the mean of the squares less the square of the mean; the covariance is formed
      // alike.
      const double vx = m[2] - mx * mx, vy = m[3] - my * my, cov = m[4] - mx * my;
      // The two constants keep the divisor above zero on black or flat windows; two all-black
      // windows score 1.
      total += (2 * mx * my + kC1) * (2 * cov + kC2) / ((mx * mx + my * my + kC1) * (vx + vy + kC2));
    }
  }
  return total / (double(height - kSsimWindow + 1) * double(w - kSsimWindow + 1));
}

// The caller must hold mutex_. A null block is a failed allocation and leaves the totals alone.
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
    // For a block not on record, such as null, the lookup inserts a size of 0, so nothing is
    // subtracted and the erase removes the entry again. Growing 100 bytes to 150 raises live_ by
    // 50.
    live_ -= sizes_[block];
    sizes_.erase(block);
    note(grown, newSize);
  }
  return grown;
}

void MeasuringPlatform::release(void* block) {
  {
    // The record goes before the memory does: once freed, the address may be handed to another
    // thread, whose new entry would then be erased. The lock ends with this scope, so the release
    // itself runs outside it.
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
