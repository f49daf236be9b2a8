// corvane-cli: compress, decompress, inspect and compare fingerprint images
// in scripts, with the very bytes the desktop program writes.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/status.h"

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

}  // namespace

int main(int argc, char** argv) {
  const cli::CommandLine line =
      cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case cli::CommandLine::Action::ShowHelp:
      std::fputs(cli::HelpText(line.command).c_str(), stdout);
      return 0;
    case cli::CommandLine::Action::ShowVersion:
      std::printf("%s %s\n", cli::kProgramName, CORVANE_VERSION);
      return 0;
    case cli::CommandLine::Action::UsageError: return cli::UsageError(line.error);
    case cli::CommandLine::Action::Run: break;
  }
  return Run(line.options);
}
