// Running a batch on worker threads, each with its own platform and codec
// tables, with every result handed back on the calling thread in input
// order, whatever order the workers finish in. Outputs the tasks leave
// unpublished are made durable and named on background threads, so a worker
// goes on with its next file meanwhile; their results are handed back only
// once that is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/output.h"
#include "cli/status.h"
#include "cli/worker.h"

namespace corvane::cli {

struct TaskResult {
  Status status;
  std::string outputPath;  // where the file went, for --json
  std::uint32_t width = 0, height = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  double ratio = 0;    // bitmap bytes per compressed byte
  std::string output;  // text for standard output
  std::string detail;  // what --verbose tells of the file
  double seconds = 0;  // time the file took
  // An output written whole, for the batch to publish before the result is
  // reported; its failure becomes the result's.
  std::optional<Publication> publication;
};

// A result that is only a failure (or a skip).
inline TaskResult FailedTask(Status status) {
  TaskResult result;
  result.status = std::move(status);
  return result;
}

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // Each result once, in input order, with its output published.
  virtual void finished(std::size_t index, TaskResult result) = 0;
  // Now and then while waiting, for a progress display.
  virtual void waiting() {}
};

using TaskFunction = std::function<TaskResult(Worker&, std::size_t index)>;

// Whether task `index` may run a second time (its input can be read again).
using RepeatableTask = std::function<bool(std::size_t index)>;

// Runs tasks 0 to count - 1 on up to `jobs` threads. A task that throws
// fails with the reason, so one file never stops the batch. Threads that
// cannot be created are done without: with none, the tasks run on the
// calling thread. A repeatable task that runs out of memory (its status says
// so) runs once more when all the others are done, on the calling thread
// with Worker::alone set: memory that several files at once, and their
// threads, could not share may be enough for one. Only its last result is
// reported.
void RunBatch(std::size_t count, unsigned jobs, const TaskFunction& task, BatchObserver& observer,
              const RepeatableTask& repeatable = {});

}  // namespace corvane::cli
