// Whole programs run and measured as a user runs them: a fresh process per
// run, its output to /dev/null, pinned to one processor core.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

// What one run of a program cost.
struct ProcessCost {
  double wallSeconds = 0;  // from spawning to its end, start-up and exit included
  double cpuSeconds = 0;   // user and kernel time
  long pageFaults = 0;     // minor and major
};

// Keeps this process, and every program it starts, on processor `core`.
// False when the system refuses.
bool PinToCore(int core);

// The same on `count` cores: `first` and the next ones this process was
// allowed when it started. False when there are not that many, or the system
// refuses.
bool PinToCores(int first, unsigned count);

// The lowest-numbered core this process may run on.
int FirstAllowedCore();

// Runs `argv` (argv[0] a path) and waits for it. Empty when it could not be
// started or did not exit with status 0; `error` then says why.
std::optional<ProcessCost> RunProcess(const std::vector<std::string>& argv, std::string& error);

// Runs every command, `parallel` of them at a time, as a batch script would:
// the wall time from the first start to the last end, the processor time and
// page faults of all of them. Empty when one fails; the rest are waited for.
std::optional<ProcessCost> RunProcesses(const std::vector<std::vector<std::string>>& commands,
                                        unsigned parallel, std::string& error);

// The largest resident set of one run of `argv`, in bytes: the program's
// own, read just before it exits. (The kernel's account after the process
// has gone, as wait4 gives it, also holds what the spawning process had
// mapped before the program was loaded in its place.) Empty on failure.
std::optional<double> PeakResidentBytes(const std::vector<std::string>& argv, std::string& error);

// `name` found along PATH, or empty.
std::string FindProgram(const std::string& name);

}  // namespace corvane::bench
