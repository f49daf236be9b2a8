// The batch behind compress and decompress: the inputs expanded and each
// given its output, clashes found before any work, then every file coded on
// the worker threads and reported in input order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/image_load.h"
#include "cli/input.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/status.h"

namespace corvane::cli {

struct CodingTask {
  std::string input;
  std::string output;  // "-" for standard output
  Status problem;      // found while planning; the task is not run
};

struct CodingPlan {
  std::vector<CodingTask> tasks;
  std::string usageError;  // when the command line cannot be carried out
};

// What the tasks of one run share.
struct CodingRun {
  const Options& options;
  TargetPolicy policy;
  OutputFolders& folders;
};

struct CodingCommand {
  FileKind inputKind;               // what is taken from folders
  std::string_view inputExtension;  // found files named so are taken whatever they hold
  std::string_view extension;       // of the outputs
  std::string_view nothingFound;    // said when folders hold no such input
  TaskResult (*codeOne)(Worker&, const CodingTask&, const CodingRun&);
};

CodingPlan PlanCoding(const Options& options, const CodingCommand& command);

// A task's first steps, in this order: under --skip-existing, an output that
// exists skips the task; its input opened if of a kind `accept` allows (so a
// wrong file is named as such, whatever its output), and its target made
// ready.
Status OpenTaskInput(Worker& worker, const CodingTask& task, const CodingRun& run, Accept accept,
                     InputFile& input);

// The same, and the image read whole.
Status LoadTaskInput(Worker& worker, const CodingTask& task, const CodingRun& run, Accept accept,
                     LoadedImage& image);

// Runs the command on every input; returns the exit status.
int RunCoding(const Options& options, const CodingCommand& command);

// The result of a file coded: its sizes, and the line --verbose shows.
struct CodedSizes {
  std::uint64_t bitmapBytes = 0;
  std::uint64_t compressedBytes = 0;
  bool compressing = true;  // bitmap in, compressed out
};
TaskResult CodedTask(const CodingTask& task, std::uint16_t width, std::uint16_t height,
                     const CodedSizes& sizes);

}  // namespace corvane::cli
