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

bool PinToCore(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(core), &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

int FirstAllowedCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(static_cast<std::size_t>(core), &set)) return core;
  return 0;
}

// posix_spawn starts the program without copying this process's page tables,
// so the bench's own memory costs neither program anything.
std::optional<ProcessCost> RunProcess(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> args = Arguments(argv);
  const QuietStreams quiet;
  const double start = Now();
  pid_t child = 0;
  if (const int failed = posix_spawn(&child, args[0], &quiet.actions, nullptr, args.data(), environ)) {
    error = "cannot start " + argv[0] + ": " + std::strerror(failed);
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      error = "lost " + argv[0] + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  ProcessCost cost;
  cost.wallSeconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = argv[0] + " failed: " + Ending(status);
    return std::nullopt;
  }
  cost.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  cost.pageFaults = usage.ru_minflt + usage.ru_majflt;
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
    if (!traced && signal == SIGTRAP) {
      ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT);
      traced = true;
      signal = 0;
    } else if (signal == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT) {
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
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

}  // namespace corvane::bench
