#include "cli/publisher.h"

#include <algorithm>
#include <map>
#include <new>
#include <system_error>

#include "platform/threads.h"

namespace corvane::cli {
namespace {

// Outputs taken at once: their folders are synced once for all of them.
constexpr std::size_t kGroupLimit = 64;
// More syncs at once than this gain nothing; the threads only wait on the disk.
constexpr unsigned kMaxThreads = 16;

void Fail(TaskResult& result, const OutputError& error) {
  const Publication& publication = *result.publication;
  result.status = OutputStatus(publication.input, publication.target, publication.policy, error);
}

// Syncs, publishes and syncs the folders of a group; each result's status
// says how its output fared, and its output is let go (an unpublished one is
// removed).
void PublishGroup(const std::vector<TaskResult*>& group) {
  for (TaskResult* result : group)
    if (!result->publication->output->sync()) Fail(*result, result->publication->output->error());
  std::map<std::string, std::vector<TaskResult*>> byFolder;
  for (TaskResult* result : group) {
    Output& output = *result->publication->output;
    if (!result->status.ok()) continue;
    if (output.publish())
      byFolder[output.folder()].push_back(result);
    else
      Fail(*result, output.error());
  }
  for (auto& [folder, published] : byFolder) {
    Output& first = *published.front()->publication->output;
    if (first.syncFolder()) continue;
    for (TaskResult* result : published) Fail(*result, first.error());
  }
  for (TaskResult* result : group) result->publication.reset();
}

}  // namespace

Publisher::Publisher(unsigned threads, Deliver deliver)
    : deliver_(std::move(deliver)), capacity_(4 * std::size_t{threads}) {
  threads = std::min(threads, kMaxThreads);
  threads_.reserve(threads);  // so that only making a thread can fail below
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.push_back(StartThread([this] { work(); }));
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
      break;  // fewer threads, or none: submit publishes at once
    }
  }
}

Publisher::~Publisher() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Publisher::submit(std::size_t index, TaskResult result) {
  try {
    const std::lock_guard lock(mutex_);
    if (!threads_.empty() && waiting_.size() < capacity_) {
      waiting_.push_back({index, std::move(result)});
      wake_.notify_one();
      return;
    }
  } catch (const std::bad_alloc&) {
    // No room in the queue: this thread publishes it.
  }
  std::vector<Pending> one;
  one.push_back({index, std::move(result)});
  publishAll(one);
}

void Publisher::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    std::vector<Pending> group;
    while (!waiting_.empty() && group.size() < kGroupLimit) {
      group.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    lock.unlock();
    publishAll(group);
    lock.lock();
  }
}

void Publisher::publishAll(std::vector<Pending>& group) {
  try {
    std::vector<TaskResult*> results;
    for (Pending& pending : group) results.push_back(&pending.result);
    PublishGroup(results);
  } catch (const std::bad_alloc&) {
    for (Pending& pending : group) {
      if (!pending.result.publication) continue;  // done before memory ran out
      pending.result.status = Status::OutOfMemory(pending.result.publication->target);
      pending.result.publication.reset();  // an output never published is removed
    }
  }
  for (Pending& pending : group) deliver_(pending.index, std::move(pending.result));
}

}  // namespace corvane::cli
