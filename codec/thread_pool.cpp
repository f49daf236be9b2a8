/*
 * Splits a range of items over a fixed set of threads, with the caller as worker 0. forRange sets
 * the task under the mutex, raises generation_ and wakes the others; each runs its part and lowers
 * pending_, and the caller returns at 0. There is one task slot, so calls must not overlap or
 * nest.
 */
#include "codec/thread_pool.h"

#include <algorithm>

namespace corvane {

ThreadPool::ThreadPool(unsigned threads) : workers_(std::max(1u, threads)) {
  for (unsigned worker = 1; worker < workers_; ++worker)
    threads_.emplace_back([this, worker] { serve(worker); });
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Worker w takes items [count * w / workers, count * (w + 1) / workers).
void ThreadPool::runPart(unsigned worker) {
  // Neighbours share a bound, so no item is lost or repeated: 10 items on 4 workers split at 0, 2,
  // 5, 7 and 10.
  const std::size_t begin = count_ * worker / workers_;
  const std::size_t end = count_ * (worker + 1) / workers_;
  if (begin < end) (*task_)(begin, end, worker);
}

void ThreadPool::forRange(std::size_t count, const RangeTask& task) {
  if (count == 0) return;
  if (workers_ == 1 || count == 1) {
    task(0, count, 0);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    pending_ = workers_ - 1;
    ++generation_;
  }
  wake_.notify_all();
  runPart(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  task_ = nullptr;
}

void ThreadPool::serve(unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    runPart(worker);
    {
      const std::lock_guard lock(mutex_);
      --pending_;
    }
    done_.notify_one();
  }
}

}  // namespace corvane
