/*
 * Starts programs as child processes and measures them from outside, in two separate ways.
 * RunProcesses spawns commands, keeps up to `parallel` of them alive and sums what wait4 reports
 * for each; RunProcess is the same with one command. PeakResidentBytes instead forks a child that
 * asks to be traced, and TracePeak reads its /proc status while it is held at its exit. Pinning
 * sets the caller's own affinity mask, which children inherit, so it has to come before the
 * programs start. Failed runs come back as empty results with the reason in `error`.
 */
#include "bench/processes.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace corvane::bench {
namespace {

// The pointers lead into the strings of `argv`, so `argv` must outlive the result and stay
// unchanged. Spawning and exec both expect the closing null pointer.
std::vector<char*> Arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// How a process that did not succeed ended, for messages.
std::string Ending(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; }

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The child's standard streams on /dev/null: neither program's output costs
// a terminal anything.
struct QuietStreams {
  posix_spawn_file_actions_t actions{};
  QuietStreams() {
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                       stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  ~QuietStreams() { posix_spawn_file_actions_destroy(&actions); }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;
};

}  // namespace

bool PinToCore(int core) { return PinToCores(core, 1); }

bool PinToCores(int first, unsigned count) {
  // The cores allowed at the start, whatever pinning came since.
  static const cpu_set_t allowed = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    // An unreadable mask becomes an empty one, so a later request for a core finds none and fails.
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned taken = 0;
  // Cores outside the start mask are passed over: with 0, 2 and 3 allowed, `first` 1 and `count` 2
  // give cores 2 and 3.
  for (int core = first; core < CPU_SETSIZE && taken < count; ++core) {
    if (!CPU_ISSET(static_cast<std::size_t>(core), &allowed)) continue;
    CPU_SET(static_cast<std::size_t>(core), &set);
    ++taken;
  }
  return taken == count && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Reads the present mask, not the one PinToCores remembers, so after a pinning it gives the lowest
// pinned core. Falls back to 0 when the mask cannot be read.
int FirstAllowedCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(static_cast<std::size_t>(core), &set)) return core;
  return 0;
}

std::optional<ProcessCost> RunProcess(const std::vector<std::string>& argv, std::string& error) {
  return RunProcesses({argv}, 1, error);
}

// posix_spawn starts the programs without copying this process's page
// tables, so the bench's own memory costs no program anything.
std::optional<ProcessCost> RunProcesses(const std::vector<std::vector<std::string>>& commands,
                                        unsigned parallel, std::string& error) {
  const QuietStreams quiet;
  ProcessCost cost;
  std::vector<pid_t> running;
  std::vector<std::string> names;  // of the running ones, for messages
  bool failed = false;
  const double start = Now();
  // Waits for one of the running programs and adds up what it cost.
  const auto reap = [&] {
    int status = 0;
    rusage usage{};
    pid_t child;
    // With -1, wait4 takes whichever child ends first; a wait interrupted by a signal is simply
    // repeated.
    while ((child = wait4(-1, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    const auto at = std::find(running.begin(), running.end(), child);
    // A child not in `running` means the bookkeeping no longer holds; clearing the list ends both
    // loops that wait for it to shrink.
    if (child < 0 || at == running.end()) {
      error = std::string("lost a program: ") + std::strerror(errno);
      failed = true;
      running.clear();
      return;
    }
    const std::size_t index = static_cast<std::size_t>(at - running.begin());
    // Only the first failure sets `error`; programs that fail later are still reaped and counted
    // in the cost.
    if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && !failed) {
      error = names[index] + " failed: " + Ending(status);
      failed = true;
    }
    cost.cpuSeconds += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    cost.pageFaults += usage.ru_minflt + usage.ru_majflt;
    running.erase(at);
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(index));
  };
  for (const std::vector<std::string>& argv : commands) {
    if (failed) break;
    while (running.size() >= std::max(parallel, 1u)) reap();
    std::vector<char*> args = Arguments(argv);
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(refused).
    if (const int refused = posix_spawn(&child, args[0], &quiet.actions, nullptr, args.data(), environ)) {
      error = "cannot start " + argv[0] + ": " + std::strerror(refused);
      failed = true;
      break;
    }
    running.push_back(child);
    names.push_back(argv[0]);
  }
  while (!running.empty()) reap();
  cost.wallSeconds = Now() - start;
  if (failed) return std::nullopt;
  return cost;
}

namespace {

// VmHWM of a process that is still there, in bytes.
std::optional<double> HighWaterMark(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
  if (status == nullptr) return std::nullopt;
  std::optional<double> bytes;
  char line[256];
  long kib = 0;
  while (!bytes && std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) bytes = double(kib) * 1024.0;
  std::fclose(status);
  return bytes;
}

// The child stops at its exec and again as it starts to exit, with its memory
// still mapped; signals meant for it are passed on.
std::optional<double> TracePeak(pid_t child, int& status) {
  std::optional<double> peak;
  bool traced = false;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    // The first SIGTRAP is the stop at exec. The exit event is asked for here, while the child is
    // stopped under trace, and the trap itself is swallowed rather than delivered.
    if (!traced && signal == SIGTRAP) {
      ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT);
      traced = true;
      signal = 0;
    } else if (signal == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT) {
      // The event number sits above the low 16 bits of the status. At this stop the address space
      // still exists; once the child is gone, its status file no longer shows the mark.
      peak = HighWaterMark(child);
      signal = 0;
    }
    ptrace(PTRACE_CONT, child, nullptr, signal);
  }
  return peak;
}

}  // namespace

std::optional<double> PeakResidentBytes(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args = Arguments(argv);
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (child == 0) {
    const int quiet = open("/dev/null", O_RDWR);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(quiet, stream);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves alone the buffered output and exit handlers that
    // fork copied from the parent, and the status 127 makes the parent report a failure.
    _exit(127);
  }
  int status = 0;
  const std::optional<double> peak = TracePeak(child, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = argv[0] + " failed while its memory was measured: " + Ending(status);
    return std::nullopt;
  }
  if (!peak) error = "cannot read the peak memory of " + argv[0] + " (may this process trace others?)";
  return peak;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    // find gives npos for the last folder, which min turns into the end of the string. In `/a::/b`
    // the pieces are `/a`, an empty one that is skipped, and `/b`.
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

}  // namespace corvane::bench
