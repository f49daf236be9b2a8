// The settings the user changes while the program runs. They live in memory
// only: every start begins again with factor 15.
#pragma once

#include <cstdint>

#include "codec/factor.h"

namespace corvane::ui {

using corvane::kMaxRate;
using corvane::kMinRate;
using corvane::kStartRate;
using corvane::QualityForRate;

struct AppState {
  std::int16_t Rate = kStartRate;                  // compression factor, 1 to 100
  double quality = QualityForRate(kStartRate);     // what compression hands the codec
};

}  // namespace corvane::ui
