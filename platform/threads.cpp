#include "platform/threads.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr int kSpins = 4000;

}  // namespace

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

template <typename Ready>
void ThreadPool::await(std::condition_variable& signal, Ready ready) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (ready()) return;
    std::this_thread::yield();
  }
  std::unique_lock lock(mutex_);
  signal.wait(lock, ready);
}

// Worker w takes items [count * w / workers, count * (w + 1) / workers).
void ThreadPool::runPart(unsigned worker) {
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
  task_ = &task;
  count_ = count;
  pending_.store(workers_ - 1);
  {
    // Under the lock, so that no worker between its check and its sleep
    // misses the news.
    const std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  runPart(0);
  await(done_, [this] { return pending_.load() == 0; });
}

void ThreadPool::serve(unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    await(wake_, [&] { return stopping_.load() || generation_.load() != seen; });
    if (stopping_.load()) return;
    seen = generation_.load();
    runPart(worker);
    if (pending_.fetch_sub(1) == 1) {
      const std::lock_guard lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace corvane
