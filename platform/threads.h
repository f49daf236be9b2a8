// Threads inside one operation. The transform and the coders hand a count of
// independent items to a runner, which calls the task on contiguous ranges of
// them, each with the number of the worker that runs it (0 to workers() - 1)
// so that tasks can keep scratch per worker. Results never depend on how the
// items were split, nor on which worker ran which.
//
// Platforms need not be thread-safe: work spread over several threads reaches
// the platform only through the serialized one its Workers hand out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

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

// Fits the threads started from now on to the address space there is, which
// a limit (ulimit -v) counts to the last reserved byte: their stacks get at
// most kWorkerStackBytes (the system's default is the stack limit, commonly
// 8 MiB), and under such a limit they all share malloc's main arena (each
// further arena reserves 64 MiB for good). Else a batch of many jobs, each
// with threads of its own, would take it all before any image had its
// memory. Sets defaults of the whole process, so it is a program's call, made
// before its first thread.
void FitThreadsToAddressSpace();

// Ample for every thread of ours: the tool runs all its work on stacks of
// 64 KiB (ulimit -s 64), not on 32.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{1} << 20;

// Starts a thread running `body`, or throws as std::thread does
// (std::system_error, std::bad_alloc) when the system will not give one. Under
// an address-space limit (ulimit -v), a thread whose stack would bring those
// of the threads started here, and not yet done, past a quarter of the limit
// is refused the same way: threads that start are of no use when they leave
// no memory for the work they were to share.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
std::thread StartThread(std::function<void()> body);

// The processors this process may run on (its affinity mask), at least 1.
unsigned AvailableProcessors();

// A fixed set of threads that runs one forRange at a time. Its items are
// claimed a range at a time by whichever thread is free, the calling thread
// among them, so that a thread the system runs late only takes less: when the
// machine is busier than the pool, the work still gets done at the speed of
// those that do run, and forRange returns as soon as every item is done,
// without waiting for threads that never came. Threads waiting for work spin
// for a few microseconds, then sleep until woken.
class ThreadPool final : public TaskRunner {
 public:
  // `threads` workers in all, counting the caller, but no more than the
  // processors this process may run on; 1 runs everything inline. Threads
  // are optional: when one cannot be started the pool keeps those it has,
  // down to the calling thread alone, and works as well, only slower.
  explicit ThreadPool(unsigned threads, const ThreadStarter& start = StartThread);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned workers() const override { return workers_; }
  void forRange(std::size_t count, const RangeTask& task) override;

 private:
  void serve(unsigned worker);
  // Claims and runs ranges of the job of `generation` until none is left.
  void work(std::uint32_t generation, unsigned worker);

  unsigned workers_ = 1;  // fixed once the constructor returns
  std::vector<std::thread> threads_;
  // The job in hand, in one word so that a claim is one exchange: the low
  // 16 bits of its generation, its item count and the next item to claim,
  // 24 bits each.
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::size_t> chunk_{1};  // items per claim, set with the job
  const RangeTask* task_ = nullptr;  // read only by a thread holding a claim
  std::atomic<std::uint32_t> finished_{0};    // items done of the job in hand
  std::atomic<std::uint32_t> generation_{0};  // a new job, or the pool stopping
  std::atomic<bool> stopping_{false};
};

// Another platform's memory and message calls, one at a time, for work
// spread over several threads; everything else goes straight through.
class SerializedPlatform final : public Platform {
 public:
  explicit SerializedPlatform(Platform& inner) : inner_(inner) {}

  void* allocateZeroed(std::size_t size) override;
  void* reallocate(void* block, std::size_t oldSize, std::size_t newSize) override;
  void release(void* block) override;
  FileHandle openFile(const std::string& path, FileMode mode) override;
  std::uint32_t readFile(FileHandle file, void* buffer, std::uint32_t count) override;
  std::uint32_t readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                           std::uint32_t count) override;
  std::uint32_t writeFile(FileHandle file, const void* buffer, std::uint32_t count) override;
  std::int64_t seekFile(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
  bool closeFile(FileHandle file) override;
  std::unique_ptr<Output> createOutput(const std::string& targetPath, OutputMode mode,
                                       OutputError& error) override;
  std::uint32_t currentTimeMs() override;
  void showMessage(const std::string& text, const std::string& title,
                   MessageStyle style) override;
  void setPanelText(Panel panel, const std::string& text) override;

 private:
  Platform& inner_;
  std::mutex mutex_;
};

// The threads of one operation and the platform its work goes through: the
// given one while the operation runs on one thread, the serialized one as soon
// as there are more. Memory taken through platform() must be released before
// the Workers go.
class Workers {
 public:
  Workers(Platform& platform, unsigned threads, const ThreadStarter& start = StartThread)
      : inner_(platform), serialized_(platform), pool_(threads, start) {}

  Platform& platform() { return pool_.workers() > 1 ? serialized_ : inner_; }
  TaskRunner& runner() { return pool_; }

 private:
  Platform& inner_;
  SerializedPlatform serialized_;
  ThreadPool pool_;
};

}  // namespace corvane
