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
#include <system_error>
#include <thread>
#include <vector>

#include "cli/publisher.h"
#include "platform/threads.h"

namespace corvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

TaskResult RunGuarded(const TaskFunction& task, Worker& worker, std::size_t index) {
  const auto start = Clock::now();
  TaskResult result;
  try {
    result = task(worker, index);
  } catch (const std::bad_alloc&) {
    result.status = Status::OutOfMemory({});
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

// The worker threads, joined when they go.
class JoinedThreads {
 public:
  explicit JoinedThreads(std::size_t most) { threads_.reserve(most); }
  ~JoinedThreads() { join(); }
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;

  // Never fails once the thread is made: the room was reserved.
  void add(std::thread thread) { threads_.push_back(std::move(thread)); }
  bool empty() const { return threads_.empty(); }
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// Workers made before any thread starts, so that lack of memory only means
// fewer of them.
std::vector<std::unique_ptr<Worker>> MakeWorkers(std::size_t wanted) {
  std::vector<std::unique_ptr<Worker>> workers;
  try {
    while (workers.size() < std::max<std::size_t>(wanted, 1))
      workers.push_back(std::make_unique<Worker>());
  } catch (const std::bad_alloc&) {
    if (workers.empty()) throw;
  }
  return workers;
}

}  // namespace

void RunBatch(std::size_t count, unsigned jobs, const TaskFunction& task, BatchObserver& observer,
              const RepeatableTask& repeatable) {
  constexpr std::chrono::milliseconds kPatience(100);
  ResultQueue queue(count);
  const std::size_t wanted = std::min<std::size_t>(std::max(jobs, 1u), count);
  std::vector<std::unique_ptr<Worker>> workers = MakeWorkers(wanted);
  // A single file has nothing to overlap its publishing with: it is coded
  // and published on this thread.
  const bool single = count <= 1;
  Publisher publisher(single ? 0u : static_cast<unsigned>(workers.size()),
                      [&](std::size_t index, TaskResult result) { queue.put(index, std::move(result)); });
  std::atomic<std::size_t> next{0};
  // Set before the task's result is put, read after it is taken.
  std::vector<char> again(count, 0);
  const auto handle = [&](Worker& worker, std::size_t index) {
    TaskResult result = RunGuarded(task, worker, index);
    if (result.status.outOfMemory() && !worker.alone && repeatable && repeatable(index))
      again[index] = 1;
    if (result.publication && result.status.ok()) {
      publisher.submit(index, std::move(result));
    } else {
      result.publication.reset();
      queue.put(index, std::move(result));
    }
  };

  JoinedThreads threads(workers.size());
  std::atomic<std::size_t> busy{0};  // threads still taking tasks
  // The task again, once every other has been handled and their threads are
  // gone; its new result takes the place of the old.
  const auto runAlone = [&](std::size_t index) {
    while (busy.load() > 0) {
      observer.waiting();
      std::this_thread::sleep_for(kPatience);
    }
    threads.join();
    Worker& worker = *workers.front();
    worker.alone = true;
    handle(worker, index);
    worker.alone = false;
  };
  std::size_t reported = 0;
  const auto reportUpTo = [&](std::size_t end) {
    while (reported < end) {
      std::optional<TaskResult> result = queue.take(reported, kPatience);
      if (!result) {
        observer.waiting();
      } else if (again[reported] != 0) {
        again[reported] = 0;
        runAlone(reported);
      } else {
        observer.finished(reported++, std::move(*result));
      }
    }
  };

  for (std::size_t i = 0; i < workers.size() && !single; ++i) {
    try {
      ++busy;
      threads.add(StartThread([&, &worker = *workers[i]] {
        for (std::size_t index; (index = next.fetch_add(1)) < count;) handle(worker, index);
        --busy;
      }));
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
      --busy;
      break;  // as many as the system allows
    }
  }
  if (threads.empty()) {
    // A single file, or not even one thread could be had: every task on
    // this one, in order.
    for (std::size_t index; (index = next.fetch_add(1)) < count;) {
      handle(*workers.front(), index);
      reportUpTo(index + 1);
    }
  }
  reportUpTo(count);
}

}  // namespace corvane::cli
