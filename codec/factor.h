// The compression factor users choose, 1 to 100, and the quantizer scale it
// stands for. Every tool derives the scale here, so the same factor always
// writes the same bytes.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr std::int16_t kStartRate = 15;
inline constexpr std::int16_t kMinRate = 1;
inline constexpr std::int16_t kMaxRate = 100;

// The larger the factor, the coarser the quantization. Computed in double,
// exactly so: the quantizer truncates values derived from it.
constexpr double QualityForRate(std::int16_t rate) { return 1.0 / (rate / 10.0 + 1.0); }

}  // namespace corvane
