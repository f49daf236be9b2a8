/*
 * Turns the inputs on the command line into a list of coding tasks and carries them out on the
 * batch's worker threads. RunCoding plans everything first and stops at a usage error before a
 * thread starts; a task that planning marked with a problem becomes a failed result without being
 * coded. The plan is const from then on, so the workers read it without a lock. OpenTaskInput,
 * LoadTaskInput and CodedTask serve the command's codeOne, for a task's first steps and for its
 * result.
 */
#include "cli/coding_batch.h"

#include <unistd.h>

#include <filesystem>
#include <map>

#include "cli/input_list.h"
#include "cli/output.h"
#include "cli/output_name.h"
#include "cli/report.h"

namespace corvane::cli {
namespace {

// Two inputs must not share an output: the second would replace the first.
void RefuseSharedOutputs(std::vector<CodingTask>& tasks) {
  // The map points into `tasks`, so the vector must not grow or be reordered while it is in use.
  std::map<std::string, const CodingTask*> owners;
  for (CodingTask& task : tasks) {
    // A task that already has a problem claims no name, so it cannot make a good one fail.
    if (!task.problem.ok() || IsStandardStream(task.output)) continue;
    // Different spellings of one path have to meet in one key: out/../a and ./a both become the
    // current folder's a.
    const std::string key = std::filesystem::absolute(task.output).lexically_normal().string();
    const auto [owner, isNew] = owners.emplace(key, &task);
    // The first task keeps the name; later ones fail, their message naming that first input.
    if (!isNew)
      task.problem = Status::Failed(
          InputName(task.input),
          "its output " + task.output + " is also the output of " + owner->second->input);
  }
}

}  // namespace

TaskResult CodedTask(const CodingTask& task, std::uint16_t width, std::uint16_t height,
                     const CodedSizes& sizes) {
  TaskResult result;
  result.outputPath = task.output;
  result.width = width;
  result.height = height;
  result.bytesIn = sizes.compressing ? sizes.bitmapBytes : sizes.compressedBytes;
  result.bytesOut = sizes.compressing ? sizes.compressedBytes : sizes.bitmapBytes;
  // The ratio is bitmap over compressed in both directions: 1000000 and 50000 bytes give 20
  // whether compressing or decompressing. With no compressed bytes it stays 0.
  if (sizes.compressedBytes != 0)
    result.ratio =
        static_cast<double>(sizes.bitmapBytes) / static_cast<double>(sizes.compressedBytes);
  result.detail = InputName(task.input) + " -> " + OutputName(task.output) + ": " +
                  std::to_string(width) + " x " + std::to_string(height) + ", " +
                  std::to_string(result.bytesIn) + " -> " + std::to_string(result.bytesOut) +
                  " bytes";
  return result;
}

Status OpenTaskInput(Worker& worker, const CodingTask& task, const CodingRun& run, Accept accept,
                     InputFile& input) {
  // Set anew for each task, as a worker goes from one to the next and `alone` can change between
  // them. A task run again after lack of memory gets a thread count of 1.
  worker.codecOptions.threads = worker.alone ? 1 : run.options.threads;
  worker.codecOptions.maxPixels = run.options.maxPixels;
  // Only a skip ends the task here. Another failure is passed over, and the target is looked at
  // again at the end, once the input has been opened.
  if (run.policy.skipExisting) {
    if (Status status = PrepareTarget(task.input, task.output, run.policy);
        status.skipped())
      return status;
  }
  if (Status status = OpenImage(worker.platform, task.input, accept, run.options.maxPixels, input);
      !status.ok())
    return status;
  return PrepareTarget(task.input, task.output, run.policy);
}

Status LoadTaskInput(Worker& worker, const CodingTask& task, const CodingRun& run, Accept accept,
                     LoadedImage& image) {
  InputFile input;
  if (Status status = OpenTaskInput(worker, task, run, accept, input); !status.ok()) return status;
  return ReadImage(worker, task.input, input, run.options.maxPixels, image);
}

CodingPlan PlanCoding(const Options& options, const CodingCommand& command) {
  CodingPlan plan;
  std::error_code error;
  if (options.outDir && std::filesystem::exists(*options.outDir, error) &&
      !std::filesystem::is_directory(*options.outDir, error)) {
    plan.usageError = "--out-dir " + *options.outDir + " is not a folder";
    return plan;
  }
  const auto entries = ExpandInputs(options.inputs, options.recursive,
                                    {[&](FileKind found) { return found == command.inputKind; },
                                     {command.inputExtension}});
  // Counted after expansion, so a single folder that yields three files is refused as well.
  if (options.output && entries.size() != 1) {
    plan.usageError = "-o takes a single input; use --out-dir for several";
    return plan;
  }
  const OutputNaming naming{options.output, options.outDir, command.extension};
  for (const InputEntry& entry : entries)
    plan.tasks.push_back(
        {entry.path, OutputPathFor(entry.path, entry.relative, naming), entry.problem});
  if (!plan.tasks.empty() && IsStandardStream(plan.tasks[0].output) && ::isatty(STDOUT_FILENO))
    plan.usageError = "standard output is a terminal; use -o FILE or redirect it";
  RefuseSharedOutputs(plan.tasks);
  return plan;
}

int RunCoding(const Options& options, const CodingCommand& command) {
  const CodingPlan plan = PlanCoding(options, command);
  if (!plan.usageError.empty()) return UsageError(plan.usageError);
  std::vector<std::string> names;
  for (const CodingTask& task : plan.tasks) names.push_back(task.input);
  const bool batch = plan.tasks.size() > 1;
  BatchReport report(names, {options.verbosity, options.json ? Records::Coding : Records::None,
                             batch, batch && StandardErrorIsTerminal(), command.nothingFound});
  OutputFolders folders;
  const CodingRun run{options, {options.force, options.skipExisting}, folders};
  RunBatch(
      plan.tasks.size(), options.jobs,
      [&](Worker& worker, std::size_t index) {
        const CodingTask& task = plan.tasks[index];
        return task.problem.ok() ? command.codeOne(worker, task, run) : FailedTask(task.problem);
      },
      report, [&](std::size_t index) { return CanReadAgain(plan.tasks[index].input); });
  // RunBatch has joined its worker threads before it returns, so no task is still using the
  // folders.
  folders.removeEmpty();
  return report.finish();
}

}  // namespace corvane::cli
