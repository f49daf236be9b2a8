/*
 * Passes each output from submit through waiting_ to a thread that syncs and publishes it, then
 * keeps it in published_ until finish has joined the threads and synced the folders. mutex_ guards
 * both containers and closing_, but not the disk work, so submit never waits for a sync. Failure
 * slots are written without the lock, so indices must differ and the vector must keep its size
 * until finish returns.
 */
#include "publisher.h"

#include <map>
#include <new>
#include <string>
#include <system_error>

#include "platform/threads.h"

namespace corvane::python {
Publisher::Publisher(unsigned threads, std::vector<WriteFailure>& failures)
    : failures_(failures) {
  try {
    threads_.reserve(threads);  // so that only starting a thread can fail below
    for (unsigned i = 0; i < threads; ++i) threads_.push_back(StartThread([this] { work(); }));
  } catch (const std::system_error&) {
    // Fewer threads, or none: submit publishes at once.
  } catch (const std::bad_alloc&) {
  }
}

Publisher::~Publisher() { finish(); }

void Publisher::submit(std::size_t index, std::unique_ptr<Output> output) {
  Pending pending{index, std::move(output)};
  if (threads_.empty()) {
    publish(pending);
    return;
  }
  const std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(pending));
  wake_.notify_one();
}

void Publisher::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
    // Closing alone does not end a thread: it leaves only once the queue is empty too.
    if (waiting_.empty()) return;
    Pending pending = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    publish(pending);
    lock.lock();
  }
}

void Publisher::publish(Pending& pending) {
  Output& output = *pending.second;
  if (!output.sync() || !output.publish()) {
    failures_[pending.first] = FailureOf(output.error());
    return;  // dropped: the file that will never be named goes with it
  }
  const std::lock_guard lock(mutex_);
  published_.push_back(std::move(pending));
}

void Publisher::finish() {
  {
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  std::map<std::string, std::vector<Pending*>> byFolder;
  for (Pending& pending : published_) byFolder[pending.second->folder()].push_back(&pending);
  for (auto& [folder, outputs] : byFolder) {
    // One output syncs the folder for all of them, so its failure is recorded for each.
    Output& first = *outputs.front()->second;
    if (first.syncFolder()) continue;
    for (Pending* pending : outputs) failures_[pending->first] = FailureOf(first.error());
  }
  published_.clear();
}

}  // namespace corvane::python
