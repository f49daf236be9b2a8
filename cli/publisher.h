// Making finished outputs durable and giving them their names, off the
// workers' critical path: background threads take the outputs waiting, sync
// each file, publish each, then sync each folder they went into once, and only
// then hand the results on. A crash at any point leaves every target either
// as it was or complete; a result is reported only once its file is on disk
// under its name.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/batch.h"

namespace corvane::cli {

class Publisher {
 public:
  using Deliver = std::function<void(std::size_t index, TaskResult result)>;

  // Up to `threads` background threads (16 at most); those that cannot be
  // created are done without (with none, outputs are published as they are
  // submitted).
  Publisher(unsigned threads, Deliver deliver);
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  // Publishes everything submitted before it returns.
  ~Publisher();

  // Takes a result whose publication is pending; when too many are waiting
  // already, publishes it on the calling thread instead.
  void submit(std::size_t index, TaskResult result);

 private:
  struct Pending {
    std::size_t index;
    TaskResult result;
  };
  void work();
  void publishAll(std::vector<Pending>& group);

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> waiting_;
  bool closing_ = false;
  std::size_t capacity_;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::cli
