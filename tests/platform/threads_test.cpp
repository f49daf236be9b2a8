/*
 * Checks that the pool does each item exactly once whatever number of threads the system grants,
 * and that no worker number is in use twice at the same time. Threads are made through a starter
 * passed to the pool, which lets the cases refuse them or hold one back. The calling thread is a
 * worker too, so a pool with no threads still finishes its ranges. The last case covers Workers,
 * which joins a pool with the platform its threads share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/threads.h"
#include "tests/support/test_platform.h"

namespace corvane {
namespace {

// Starts the first `granted` threads it is asked for, then fails the way
// std::thread fails when the system has no more to give.
struct LimitedStarter {
  unsigned granted = 0;
  bool outOfMemory = false;
  // Counts attempts, refused ones included, so after the first refusal every later request is
  // refused as well.
  unsigned asked = 0;

  std::thread operator()(std::function<void()> body) {
    if (++asked > granted) {
      // Both exceptions can come out of starting a thread, and the pool has to treat either as
      // having no more threads.
      if (outOfMemory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  }
};

// Every item exactly once, on workers the pool has.
void ExpectEveryItemOnce(ThreadPool& pool, std::size_t count) {
  std::vector<std::atomic<int>> seen(count);
  std::atomic<unsigned> highestWorker{0};
  pool.forRange(count, [&](std::size_t begin, std::size_t end, unsigned worker) {
    for (std::size_t i = begin; i < end; ++i) ++seen[i];
    unsigned highest = highestWorker.load();
    // A failed exchange loads the current value into highest, so the loop ends once this worker's
    // number is stored or another thread has stored one at least as high.
    while (worker > highest && !highestWorker.compare_exchange_weak(highest, worker)) {
    }
  });
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i;
  EXPECT_LT(highestWorker.load(), pool.workers());
}

TEST(ThreadPool, ThreadsThatCannotBeStartedLeaveThePoolWithThoseItHas) {
  // The expected workers are the threads started plus the caller. For five asked, four threads are
  // requested and two granted, which makes three.
  struct Case {
    const char* name;
    unsigned asked, granted;
    bool outOfMemory;
    unsigned workers;
  };
  const Case cases[] = {
      {"all granted", 4, 10, false, 4},
      {"two of five granted", 5, 2, false, 3},
      {"none granted", 6, 0, false, 1},
      {"memory runs out", 4, 1, true, 2},
      {"one asked, none started", 1, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedStarter starter{c.granted, c.outOfMemory};
    // Passed by reference so that this one starter does the counting; a std::function would
    // otherwise hold a copy.
    ThreadPool pool(c.asked, std::ref(starter));
    // A machine with fewer processors caps the pool below the table's figure.
    EXPECT_EQ(pool.workers(), std::min(c.workers, AvailableProcessors()));
    // Several rounds on one pool show that it stays usable after threads were refused, not just
    // for its first range.
    for (int round = 0; round < 3; ++round) ExpectEveryItemOnce(pool, 1000);
  }
}

TEST(ThreadPool, NeverHasMoreWorkersThanTheProcessorsItMayRunOn) {
  ThreadPool pool(4096);
  EXPECT_EQ(pool.workers(), AvailableProcessors());
  EXPECT_GE(AvailableProcessors(), 1u);
}

// A thread the system does not run in time takes nothing: the others, the
// caller among them, do all the items, and forRange returns without it.
TEST(ThreadPool, FinishesWithoutAThreadThatNeverComes) {
  if (AvailableProcessors() < 3) GTEST_SKIP() << "needs three processors";
  std::atomic<bool> released{false};
  unsigned started = 0;
  const ThreadStarter lateFirst = [&](std::function<void()> body) {
    // The first thread started is the one held back; the other starts normally and shares the work
    // with the caller.
    const bool late = started++ == 0;
    return std::thread([&released, late, body = std::move(body)] {
      // Blocks while the flag is still false and goes straight through once it is true, so a
      // release that comes first is not missed.
      if (late) released.wait(false);
      body();
    });
  };
  {
    ThreadPool pool(3, lateFirst);
    ASSERT_EQ(pool.workers(), 3u);
    std::vector<unsigned> byWorker(pool.workers(), 0);
    std::mutex guard;
    for (int round = 0; round < 20; ++round) {
      ExpectEveryItemOnce(pool, 257);
      pool.forRange(40, [&](std::size_t begin, std::size_t end, unsigned worker) {
        const std::lock_guard lock(guard);
        byWorker[worker] += static_cast<unsigned>(end - begin);
      });
    }
    // The first thread started has worker number 1. It is still blocked here, so any item counted
    // for it was run under a number that was not its own.
    EXPECT_EQ(byWorker[1], 0u) << "the late thread ran items";
    // Must come before the pool goes out of scope: its threads have to end there, and the late one
    // cannot until it is let go.
    released = true;
    released.notify_all();
  }
}

// Scratch kept per worker is never in use twice at once.
TEST(ThreadPool, NoTwoRangesRunAtOnceOnOneWorker) {
  ThreadPool pool(4);
  std::vector<std::atomic<int>> busy(pool.workers());
  std::atomic<bool> clash{false};
  for (int round = 0; round < 50; ++round) {
    pool.forRange(64, [&](std::size_t, std::size_t, unsigned worker) {
      // fetch_add returns the count from before, so anything but 0 means another range is already
      // running under this worker number.
      if (busy[worker].fetch_add(1) != 0) clash = true;
      // Keeps the range busy long enough for an overlap to happen if the pool allows one.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      busy[worker].fetch_sub(1);
    });
  }
  EXPECT_FALSE(clash.load());
}

TEST(Workers, SerializeThePlatformOnlyWhileThereAreSeveralThreads) {
  testing::TestPlatform base;
  LimitedStarter none{0};
  Workers alone(base, 4, std::ref(none));
  EXPECT_EQ(alone.runner().workers(), 1u);
  // With the caller as its sole worker there is nothing to serialise, so the platform itself is
  // handed out and not a wrapper.
  EXPECT_EQ(&alone.platform(), &base);

  if (AvailableProcessors() < 3) GTEST_SKIP() << "needs three processors";
  Workers several(base, 3);
  EXPECT_EQ(several.runner().workers(), 3u);
  // With several threads the platform handed out is a different object that passes calls on to the
  // base, as the block count below shows.
  EXPECT_NE(&several.platform(), &base);
  void* block = several.platform().allocateZeroed(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(base.liveBlocks(), 1u);  // taken from the platform underneath
  several.platform().release(block);
  EXPECT_EQ(base.liveBlocks(), 0u);
}

}  // namespace
}  // namespace corvane
