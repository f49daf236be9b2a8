// Making finished outputs durable and giving them their names off the coding
// thread: a few threads take the outputs as they come, sync and publish each,
// and at the end each folder they went into is synced once. Until then a
// result is not reported written: a crash at any point leaves every target as
// it was or complete. Threads that cannot be made are done without; with
// none, outputs are published as they are submitted.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "output_file.h"
#include "platform/output.h"

namespace corvane::python {

class Publisher {
 public:
  // `failures` has a slot per output submitted by index; the publisher fills
  // the slots of those it could not publish.
  Publisher(unsigned threads, std::vector<WriteFailure>& failures);
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  ~Publisher();

  void submit(std::size_t index, std::unique_ptr<Output> output);
  // Publishes what is still waiting, then syncs every folder once.
  void finish();

 private:
  using Pending = std::pair<std::size_t, std::unique_ptr<Output>>;
  void work();
  void publish(Pending& pending);

  std::vector<WriteFailure>& failures_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> waiting_;
  std::vector<Pending> published_;  // kept open until their folders are synced
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvane::python
