/*
 * Each trial becomes a point of log step and log size. Next follows the slope from that point to
 * the aim, and settled trials also refine the slope and the bracket that Bound keeps.
 */
#include "optimize/optimize_search.h"

#include <algorithm>

namespace corvane {

StepSearch::StepSearch(std::uint64_t maxBytes, double tolerance)
    : maxBytes_(static_cast<double>(maxBytes)),
      aim_(std::log(static_cast<double>(maxBytes) * (1.0 - tolerance / 2))) {}

double StepSearch::Next(double step, std::uint64_t bytes, bool settled) {
  const double x = std::log(step), y = std::log(static_cast<double>(bytes));
  if (settled) {
    Bound(x, static_cast<double>(bytes) <= maxBytes_);
    // Two nearly equal steps would divide by almost nothing. The clamp keeps the slope negative,
    // so an oversized file asks for a larger step.
    if (havePoint_ && std::abs(x - lastX_) > 1e-6)
      slope_ = std::clamp((y - lastY_) / (x - lastX_), -4.0, -0.25);
    lastX_ = x;
    lastY_ = y;
    havePoint_ = true;
  }
  // At slope -0.65, a file twice the aim moves x up by 0.693 / 0.65 = 1.07, a step about 2.9 times
  // larger.
  double next = x + (aim_ - y) / slope_;
  // With one side still open, the fallback goes half a log unit past the known bound, a factor of
  // about 1.65.
  if (next <= tooLargeAt_ || next >= fitsAt_) {
    const double low = std::isfinite(tooLargeAt_) ? tooLargeAt_ : fitsAt_ - 1.0;
    const double high = std::isfinite(fitsAt_) ? fitsAt_ : tooLargeAt_ + 1.0;
    next = (low + high) / 2;
  }
  return std::exp(next);
}

void StepSearch::Restart() {
  tooLargeAt_ = -INFINITY;
  fitsAt_ = INFINITY;
  havePoint_ = false;
}

void StepSearch::Bound(double x, bool fits) {
  if (fits) {
    fitsAt_ = std::min(fitsAt_, x);
    if (tooLargeAt_ >= x) tooLargeAt_ = -INFINITY;
  } else {
    tooLargeAt_ = std::max(tooLargeAt_, x);
    if (fitsAt_ <= x) fitsAt_ = INFINITY;
  }
}

}  // namespace corvane
