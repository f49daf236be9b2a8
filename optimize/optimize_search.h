// The search for the pixel step that fills a budget: a secant on log size
// against log step, kept inside the bracket of trials that fell on either
// side of the budget, aiming half the tolerance under it.
#pragma once

#include <cmath>
#include <cstdint>

namespace corvane {

// d log size / d log step of the optimiser's files, typically.
inline constexpr double kTypicalSizeSlope = -0.65;

class StepSearch {
 public:
  StepSearch(std::uint64_t maxBytes, double tolerance);

  // The step to try after a trial at `step` gave `bytes`. Trials before the
  // prices and scales have settled (`settled` false) only move the step.
  // A settled trial that contradicts the bracket (prices still drift a
  // little) replaces the bound it contradicts.
  double Next(double step, std::uint64_t bytes, bool settled);

  // Trials from now on are measured differently (the whole image after a
  // sample): the bracket and the last point are dropped, the slope is kept.
  void Restart();

 private:
  void Bound(double x, bool fits);

  double maxBytes_;
  double aim_;
  double slope_ = kTypicalSizeSlope;
  double tooLargeAt_ = -INFINITY;
  double fitsAt_ = INFINITY;
  double lastX_ = 0.0, lastY_ = 0.0;
  bool havePoint_ = false;
};

}  // namespace corvane
