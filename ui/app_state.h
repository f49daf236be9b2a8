// The settings the user changes while the program runs. They live in memory
// only: every start begins again with factor 15.
#pragma once

#include <cstdint>

namespace corvane::ui {

inline constexpr std::int16_t kStartRate = 15;
inline constexpr std::int16_t kMinRate = 1;
inline constexpr std::int16_t kMaxRate = 100;

// The quantizer scale that follows from a compression factor: the larger the
// factor, the coarser the quantization. Computed in double, as the quantizer
// design expects it.
constexpr double QualityForRate(std::int16_t rate) { return 1.0 / (rate / 10.0 + 1.0); }

struct AppState {
  std::int16_t Rate = kStartRate;                  // compression factor, 1 to 100
  double quality = QualityForRate(kStartRate);     // what compression hands the codec
};

}  // namespace corvane::ui
