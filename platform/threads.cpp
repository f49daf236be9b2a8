#include "platform/threads.h"

#if defined(__linux__)
#include <sched.h>
#endif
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

unsigned AvailableProcessors() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&mask)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// A few microseconds of waiting before a thread goes to sleep.
constexpr int kSpins = 2000;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `value` differs from `old`: a short spin, then the system's
// wait on the value's address.
void AwaitChange(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
  for (int spin = 0; spin < kSpins; ++spin) {
    if (value.load(std::memory_order_acquire) != old) return;
    CpuRelax();
  }
  while (value.load(std::memory_order_acquire) == old) value.wait(old, std::memory_order_acquire);
}

constexpr unsigned kFieldBits = 24;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kFieldBits) - 1;

std::uint64_t Claims(std::uint32_t generation, std::size_t count, std::size_t next) {
  return std::uint64_t{generation & 0xFFFFu} << (2 * kFieldBits) |
         (std::uint64_t{count} & kFieldMask) << kFieldBits | (std::uint64_t{next} & kFieldMask);
}

}  // namespace

// Threads already started wait for the first generation, which no forRange
// publishes before the constructor has settled workers_.
ThreadPool::ThreadPool(unsigned threads, const ThreadStarter& start) {
  const unsigned wanted = std::clamp(threads, 1u, AvailableProcessors());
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
  stopping_.store(true);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// A claim succeeds only while the job is the one of `generation` and has
// items left; so a thread that holds one knows the job, and its task, are
// still there.
void ThreadPool::work(std::uint32_t generation, unsigned worker) {
  std::uint64_t claims = claims_.load(std::memory_order_acquire);
  for (;;) {
    if ((claims >> (2 * kFieldBits)) != (generation & 0xFFFFu)) return;
    const std::size_t count = (claims >> kFieldBits) & kFieldMask;
    const std::size_t next = claims & kFieldMask;
    if (next >= count) return;
    const std::size_t end = std::min(count, next + chunk_.load(std::memory_order_relaxed));
    if (!claims_.compare_exchange_weak(claims, Claims(generation, count, end),
                                       std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    (*task_)(next, end, worker);
    const auto done = static_cast<std::uint32_t>(end - next);
    if (finished_.fetch_add(done, std::memory_order_acq_rel) + done == count)
      finished_.notify_one();
    claims = claims_.load(std::memory_order_acquire);
  }
}

void ThreadPool::forRange(std::size_t count, const RangeTask& task) {
  if (count == 0) return;
  if (workers_ == 1 || count == 1) {
    task(0, count, 0);
    return;
  }
  if (count > kFieldMask) {
    for (std::size_t base = 0; base < count; base += kFieldMask) {
      const std::size_t part = std::min<std::size_t>(kFieldMask, count - base);
      forRange(part, [&](std::size_t begin, std::size_t end, unsigned worker) {
        task(base + begin, base + end, worker);
      });
    }
    return;
  }
  // Small claims for few items, so that every thread gets some; larger ones
  // for many, so that claiming costs little.
  chunk_.store(std::max<std::size_t>(1, count / (4 * std::size_t{workers_})),
               std::memory_order_relaxed);
  task_ = &task;
  finished_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  claims_.store(Claims(generation, count, 0), std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  generation_.notify_all();
  work(generation, 0);
  for (std::uint32_t done = finished_.load(std::memory_order_acquire); done != count;
       done = finished_.load(std::memory_order_acquire))
    AwaitChange(finished_, done);
}

void ThreadPool::serve(unsigned worker) {
  std::uint32_t seen = 0;
  for (;;) {
    AwaitChange(generation_, seen);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load()) return;
    work(seen, worker);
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
