// Timing and memory measures shared by the comparison and the stage
// benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/posix_platform.h"

namespace corvane::bench {

// How a run is timed: by the wall clock, or by the processor time the
// process used, which a busy machine's other work does not inflate (for work
// on one thread; with several it adds their times up).
enum class Clock { Wall, ProcessCpu };

// Median seconds of `repeat` runs of `work`, after one run to warm up; with
// `repeat` 0, the seconds of one run.
double MedianSeconds(unsigned repeat, const std::function<void()>& work, Clock clock = Clock::Wall);

// The middle of a set of measures and its spread: the median between the
// lower and upper quartiles.
struct Spread {
  double low = 0, median = 0, high = 0;
};
Spread Quartiles(std::vector<double> values);

// `text` as a whole number from `low` to `high`, nothing else in it.
std::optional<int> WholeNumber(std::string_view text, int low, int high);

// Peak signal-to-noise ratio of `decoded` against `original` (of the same
// size), in dB; identical images give 99, a ceiling rather than infinity.
double Psnr(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded);

// Mean structural similarity of `decoded` against `original`, both rows of
// exactly `width`: 11 x 11 Gaussian windows (sigma 1.5) wholly inside the
// image, C1 = (0.01 x 255)^2 and C2 = (0.03 x 255)^2. Identical images give 1.
double Ssim(const std::vector<std::uint8_t>& original, const std::vector<std::uint8_t>& decoded,
            std::uint16_t width, std::uint16_t height);

// The platform's memory with a running account of the bytes held at once.
class MeasuringPlatform final : public PosixPlatform {
 public:
  MeasuringPlatform() : PosixPlatform({false, false}) {}
  void* allocateZeroed(std::size_t size) override;
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override;
  void release(void* block) override;
  std::size_t peakBytes() const { return peak_; }
  void resetPeak() { peak_ = live_; }

 private:
  void note(void* block, std::size_t size);
  std::mutex mutex_;
  std::map<void*, std::size_t> sizes_;
  std::size_t live_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace corvane::bench
