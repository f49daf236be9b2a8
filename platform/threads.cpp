#include "platform/threads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

constexpr int kSpins = 4000;

// Address space taken by the stacks of the threads StartThread started and
// that have not finished.
std::atomic<std::size_t> stackBytesInUse{0};

// The stack a new thread gets, with its guard page.
std::size_t StackBytesPerThread() {
  std::size_t stack = 0;
  std::size_t guard = 0;
#if defined(__GLIBC__)
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) == 0) {
    (void)::pthread_attr_getstacksize(&defaults, &stack);
    (void)::pthread_attr_getguardsize(&defaults, &guard);
    ::pthread_attr_destroy(&defaults);
  }
#endif
  return stack + guard;
}

// What the stacks may take together: a quarter of an address-space limit
// (ulimit -v), so that the images keep the rest; no bound without a limit.
std::size_t StackBudget() {
#if defined(__GLIBC__)
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 4, SIZE_MAX));
#endif
  return SIZE_MAX;
}

// A share of the budget, from a thread's start until its body has returned.
class StackReservation {
 public:
  StackReservation() : bytes_(StackBytesPerThread()) {
    const std::size_t budget = StackBudget();
    std::size_t used = stackBytesInUse.load();
    do {
      if (bytes_ > budget || used > budget - bytes_)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no address space left for another thread's stack");
    } while (!stackBytesInUse.compare_exchange_weak(used, used + bytes_));
  }
  ~StackReservation() { stackBytesInUse.fetch_sub(bytes_); }
  StackReservation(const StackReservation&) = delete;
  StackReservation& operator=(const StackReservation&) = delete;

 private:
  std::size_t bytes_;
};

}  // namespace

void FitThreadsToAddressSpace() {
#if defined(__GLIBC__)
  pthread_attr_t defaults;
  if (::pthread_getattr_default_np(&defaults) == 0) {
    std::size_t current = 0;
    if (::pthread_attr_getstacksize(&defaults, &current) == 0 && current > kWorkerStackBytes &&
        ::pthread_attr_setstacksize(&defaults, kWorkerStackBytes) == 0)
      ::pthread_setattr_default_np(&defaults);
    ::pthread_attr_destroy(&defaults);
  }
  if (StackBudget() != SIZE_MAX) (void)::mallopt(M_ARENA_MAX, 1);
#endif
}

// The body holds the reservation for as long as it exists: it is released
// when the thread is done with it, or at once if the thread cannot start.
std::thread StartThread(std::function<void()> body) {
  auto reservation = std::make_shared<StackReservation>();
  return std::thread([reservation = std::move(reservation), body = std::move(body)] { body(); });
}

// Threads already started wait for the first generation, which no forRange
// publishes before the constructor has settled workers_.
ThreadPool::ThreadPool(unsigned threads, const ThreadStarter& start) {
  const unsigned wanted = std::max(1u, threads);
  try {
    threads_.reserve(wanted - 1);
    for (unsigned worker = 1; worker < wanted; ++worker)
      threads_.push_back(start([this, worker] { serve(worker); }));
  } catch (const std::system_error&) {
    // No more threads to be had (a process limit, address space): carry on
    // with those started.
  } catch (const std::bad_alloc&) {
  }
  workers_ = static_cast<unsigned>(threads_.size()) + 1;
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

void* SerializedPlatform::allocateZeroed(std::size_t size) {
  const std::lock_guard lock(mutex_);
  return inner_.allocateZeroed(size);
}

void* SerializedPlatform::reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  const std::lock_guard lock(mutex_);
  return inner_.reallocate(block, oldSize, newSize);
}

void SerializedPlatform::release(void* block) {
  const std::lock_guard lock(mutex_);
  inner_.release(block);
}

FileHandle SerializedPlatform::openFile(const std::string& path, FileMode mode) {
  return inner_.openFile(path, mode);
}

std::uint32_t SerializedPlatform::readFile(FileHandle file, void* buffer, std::uint32_t count) {
  return inner_.readFile(file, buffer, count);
}

std::uint32_t SerializedPlatform::readFileAt(FileHandle file, std::uint64_t offset, void* buffer,
                                             std::uint32_t count) {
  return inner_.readFileAt(file, offset, buffer, count);
}

std::uint32_t SerializedPlatform::writeFile(FileHandle file, const void* buffer,
                                            std::uint32_t count) {
  return inner_.writeFile(file, buffer, count);
}

std::int64_t SerializedPlatform::seekFile(FileHandle file, std::int64_t offset,
                                          SeekOrigin origin) {
  return inner_.seekFile(file, offset, origin);
}

bool SerializedPlatform::closeFile(FileHandle file) { return inner_.closeFile(file); }

std::unique_ptr<Output> SerializedPlatform::createOutput(const std::string& targetPath,
                                                         OutputMode mode, OutputError& error) {
  return inner_.createOutput(targetPath, mode, error);
}

std::uint32_t SerializedPlatform::currentTimeMs() { return inner_.currentTimeMs(); }

void SerializedPlatform::showMessage(const std::string& text, const std::string& title,
                                     MessageStyle style) {
  const std::lock_guard lock(mutex_);
  inner_.showMessage(text, title, style);
}

void SerializedPlatform::setPanelText(Panel panel, const std::string& text) {
  inner_.setPanelText(panel, text);
}

}  // namespace corvane
