#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace corvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

TaskResult RunGuarded(const TaskFunction& task, Worker& worker, std::size_t index) {
  const auto start = Clock::now();
  TaskResult result;
  try {
    result = task(worker, index);
  } catch (const std::bad_alloc&) {
    result.status = Status::Failed({}, "not enough memory");
  } catch (const std::exception& error) {
    result.status = Status::Failed({}, error.what());
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// Results as the workers deliver them, taken out in input order.
class ResultQueue {
 public:
  explicit ResultQueue(std::size_t count) : results_(count) {}

  void put(std::size_t index, TaskResult result) {
    {
      const std::lock_guard lock(mutex_);
      results_[index] = std::move(result);
    }
    ready_.notify_one();
  }

  // The result at `index` once it is there, or none after a while.
  std::optional<TaskResult> take(std::size_t index, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, patience, [&] { return results_[index].has_value(); }))
      return std::nullopt;
    std::optional<TaskResult> result = std::move(results_[index]);
    results_[index].reset();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<TaskResult>> results_;
};

}  // namespace

void RunBatch(std::size_t count, unsigned jobs, const TaskFunction& task, BatchObserver& observer) {
  ResultQueue queue(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const auto worker = std::make_unique<Worker>();
    for (std::size_t index; (index = next.fetch_add(1)) < count;)
      queue.put(index, RunGuarded(task, *worker, index));
  };
  std::vector<std::jthread> threads;
  const std::size_t threadCount = std::min<std::size_t>(std::max(jobs, 1u), count);
  for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back(work);

  for (std::size_t index = 0; index < count;) {
    if (auto result = queue.take(index, std::chrono::milliseconds(100))) {
      observer.finished(index++, std::move(*result));
    } else {
      observer.waiting();
    }
  }
}

}  // namespace corvane::cli
