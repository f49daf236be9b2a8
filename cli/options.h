// The command line: a subcommand, its options and its inputs, read with
// getopt_long. Every option is one entry of the table in options.cpp, which
// also writes the help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec/factor.h"

namespace corvane::cli {

enum class Command { Compress, Decompress, Info, Compare };

enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
  Command command = Command::Compress;
  std::int16_t rate = kStartRate;
  bool rateGiven = false;
  bool optimize = false;                     // the optimising encoder
  std::optional<std::uint64_t> sizeBytes;    // --size: largest file to write
  std::optional<double> bitsPerPixel;        // --bpp: the same, per pixel
  std::optional<std::string> output;  // -o; "-" is standard output
  std::optional<std::string> outDir;
  bool force = false;
  bool skipExisting = false;  // an output that exists is no failure: its input is skipped
  unsigned jobs = 0;  // worker threads; 0 until parsed, then at least 1
  unsigned threads = 1;  // threads inside one image
  bool recursive = false;
  Verbosity verbosity = Verbosity::Normal;
  std::uint64_t maxPixels = kDefaultMaxPixels;
  bool json = false;
  std::vector<std::string> inputs;  // "-" is standard input
};

struct CommandLine {
  enum class Action { Run, ShowHelp, ShowVersion, UsageError };
  Action action = Action::UsageError;
  std::optional<Command> command;  // the one named, for its help
  Options options;
  std::string error;  // why the command line was refused
};

// `args` are the words after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The help of one subcommand, or of the program when none is given.
std::string HelpText(std::optional<Command> command);

std::string_view CommandName(Command command);

}  // namespace corvane::cli
