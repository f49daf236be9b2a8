// corvane-cli: compress, decompress, inspect and compare fingerprint images
// in scripts, with the very bytes the desktop program writes.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/standard_output.h"
#include "cli/status.h"
#include "platform/threads.h"

namespace cli = corvane::cli;

namespace {

int Run(const cli::Options& options) {
  switch (options.command) {
    case cli::Command::Compress: return cli::RunCompress(options);
    case cli::Command::Decompress: return cli::RunDecompress(options);
    case cli::Command::Info: return cli::RunInfo(options);
    case cli::Command::Compare: return cli::RunCompare(options);
  }
  return 2;
}

int RunCommandLine(const std::vector<std::string>& args) {
  const cli::CommandLine line = cli::ParseCommandLine(args);
  switch (line.action) {
    case cli::CommandLine::Action::ShowHelp:
      cli::PrintOut(cli::HelpText(line.command));
      return 0;
    case cli::CommandLine::Action::ShowVersion:
      cli::PrintOut(std::string(cli::kProgramName) + " " + CORVANE_VERSION + "\n");
      return 0;
    case cli::CommandLine::Action::UsageError: return cli::UsageError(line.error);
    case cli::CommandLine::Action::Run: break;
  }
  return Run(line.options);
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) then fails the write that reaches it, which
  // is reported with its reason and leaves nothing behind, rather than
  // killing the tool in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  corvane::FitThreadsToAddressSpace();
  try {
    return cli::FinishStandardOutput(RunCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: not enough memory\n", cli::kProgramName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", cli::kProgramName, error.what());
  }
  return 1;
}
