// A fixed set of threads that runs the ranges of one forRange at a time; the
// calling thread takes the first range itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "wavelet/parallel.h"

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

  unsigned workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const RangeTask* task_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t generation_ = 0;
  unsigned pending_ = 0;
  bool stopping_ = false;
};

}  // namespace corvane
