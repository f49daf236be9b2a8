// A fixed set of threads that runs the ranges of one forRange at a time; the
// calling thread takes the first range itself. Threads wait a little in a
// busy loop before they sleep, since the transform hands out many short
// ranges in quick succession.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace corvane {

class ThreadPool final : public TaskRunner {
 public:
  // `threads` workers in all, counting the caller; 1 runs everything inline.
  explicit ThreadPool(unsigned threads);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned workers() const override { return workers_; }
  void forRange(std::size_t count, const RangeTask& task) override;

 private:
  void serve(unsigned worker);
  void runPart(unsigned worker);
  // Spins, then sleeps, until `ready` holds.
  template <typename Ready>
  void await(std::condition_variable& signal, Ready ready);

  unsigned workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const RangeTask* task_ = nullptr;  // published by generation_
  std::size_t count_ = 0;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<unsigned> pending_{0};
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane
