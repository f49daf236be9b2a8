#include "platform/temp_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace corvane {
namespace {

// A handler may run at any moment on any thread, so it reads only slots
// that are fully written (`armed`), through lock-free atomics, and calls
// nothing but unlinkat, signal and raise.
enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
  std::atomic<int> state{kFree};
  int folderFd = -1;
  char name[kMaxTempNameBytes + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

// Enough for every worker of the largest batch and the outputs waiting to be
// published; static, so the handler never touches freed memory.
constexpr std::size_t kSlotCount = 4096;
std::array<Slot, kSlotCount> slots;
std::atomic<std::size_t> nextSlot{0};

constexpr std::array<int, 5> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

std::atomic<bool> dying{false};
std::atomic<int> creating{0};  // TempCreation sections open now
static_assert(std::atomic<bool>::is_always_lock_free);

// How long a handler waits for files being made on other threads: the
// creating call is one system call, but the section may also be the very
// one the signal interrupted on this thread, which cannot end first.
constexpr long kCreationWaitSpins = 20'000'000;

void UnlinkRegistered(int signalNumber) {
  dying.store(true);
  for (long spin = 0; spin < kCreationWaitSpins && creating.load() != 0; ++spin) {
  }
  for (Slot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == kArmed)
      ::unlinkat(slot.folderFd, slot.name, 0);
  // Then die of the signal, as the process would have without us.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void InstallHandlers() {
  for (const int signalNumber : kFatalSignals) {
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) != 0) continue;
    const bool isDefault = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (!isDefault) continue;
    struct sigaction ours {};
    ours.sa_handler = UnlinkRegistered;
    sigfillset(&ours.sa_mask);  // one clean-up at a time
    ::sigaction(signalNumber, &ours, nullptr);
  }
}

}  // namespace

TempCreation::TempCreation() {
  // Counted before `dying` is read, and the handler sets `dying` before it
  // reads the count: either the handler waits for this section or the
  // section sees the process dying.
  creating.fetch_add(1);
  allowed_ = !dying.load();
}

TempCreation::~TempCreation() { creating.fetch_sub(1); }

bool TempRegistration::set(int folderFd, const char* name) {
  clear();
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  const std::size_t length = std::strlen(name);
  if (length > kMaxTempNameBytes) return false;
  const std::size_t start = nextSlot.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    const std::size_t at = (start + i) % kSlotCount;
    int expected = kFree;
    if (!slots[at].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
      continue;
    slots[at].folderFd = folderFd;
    std::memcpy(slots[at].name, name, length + 1);
    slots[at].state.store(kArmed, std::memory_order_release);
    slot_ = static_cast<int>(at);
    return true;
  }
  return false;
}

void TempRegistration::clear() {
  if (slot_ < 0) return;
  slots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

}  // namespace corvane
