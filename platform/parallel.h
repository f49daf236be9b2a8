// Work split among threads. The transform and the coders hand a count of
// independent items to a runner, which calls the task on contiguous ranges
// of them, each with the number of the worker that runs it (0 to
// workers() - 1) so that tasks can keep scratch per worker. Results never
// depend on how the items were split.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

using RangeTask = std::function<void(std::size_t begin, std::size_t end, unsigned worker)>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual unsigned workers() const = 0;
  // Returns when task has run on every item of [0, count).
  virtual void forRange(std::size_t count, const RangeTask& task) = 0;
};

// Everything on the calling thread, as worker 0.
class SerialRunner final : public TaskRunner {
 public:
  unsigned workers() const override { return 1; }
  void forRange(std::size_t count, const RangeTask& task) override {
    if (count > 0) task(0, count, 0);
  }
};

}  // namespace corvane
