// Running a batch on worker threads, each with its own platform and codec
// tables, with every result handed back on the calling thread in input
// order, whatever order the workers finish in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/status.h"
#include "cli/worker.h"

namespace corvane::cli {

struct TaskResult {
  Status status;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  double ratio = 0;    // bitmap bytes per compressed byte
  std::string output;  // text for standard output
  std::string detail;  // what --verbose tells of the file
  double seconds = 0;  // time the file took
};

// A result that is only a failure.
inline TaskResult FailedTask(Status status) {
  TaskResult result;
  result.status = std::move(status);
  return result;
}

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // Each result once, in input order.
  virtual void finished(std::size_t index, TaskResult result) = 0;
  // Now and then while waiting, for a progress display.
  virtual void waiting() {}
};

using TaskFunction = std::function<TaskResult(Worker&, std::size_t index)>;

// Runs tasks 0 to count - 1 on up to `jobs` threads. A task that throws
// fails with the reason, so one file never stops the batch.
void RunBatch(std::size_t count, unsigned jobs, const TaskFunction& task, BatchObserver& observer);

}  // namespace corvane::cli
