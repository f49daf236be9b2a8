#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <thread>

namespace corvane::cli {
namespace {

using CommandSet = unsigned;
constexpr CommandSet Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr CommandSet kCoding = Bit(Command::Compress) | Bit(Command::Decompress);
constexpr CommandSet kBatch = kCoding | Bit(Command::Info);
constexpr CommandSet kInspect = Bit(Command::Info) | Bit(Command::Compare);
constexpr CommandSet kAll = kBatch | Bit(Command::Compare);

// Applies an option; returns why its value is refused, if it is.
using Apply = std::optional<std::string> (*)(Options&, std::string_view value);

struct OptionSpec {
  std::string_view name;   // "--rate"
  std::string_view alias;  // "-o", or empty
  std::string_view value;  // the value as the help names it; empty for a flag
  CommandSet commands;     // the subcommands that take it
  std::string_view help;
  Apply apply;
};

// A whole decimal number from min to max, nothing else.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, T min, T max) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max)
    return std::nullopt;
  return value;
}

std::string Refusal(std::string_view option, std::string_view wanted, std::string_view value) {
  return std::string(option) + " takes " + std::string(wanted) + ", not '" + std::string(value) +
         "'";
}

constexpr unsigned kMaxJobs = 1024;

const OptionSpec kOptions[] = {
    {"--rate", "", "N", Bit(Command::Compress),
     "compression factor, 1 (finest) to 100 (smallest); default 15",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto rate = WholeNumber<std::int16_t>(v, kMinRate, kMaxRate);
       if (!rate) return Refusal("--rate", "a whole number from 1 to 100", v);
       o.rate = *rate;
       o.rateGiven = true;
       return std::nullopt;
     }},
    {"--optimize", "", "", Bit(Command::Compress),
     "choose quantizers and bins for the best picture in the same bytes (slower)",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.optimize = true;
       return std::nullopt;
     }},
    {"--size", "", "BYTES", Bit(Command::Compress),
     "write files of at most BYTES, as close to it as the image allows",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto bytes = WholeNumber<std::uint64_t>(v, 1, std::numeric_limits<std::uint64_t>::max());
       if (!bytes) return Refusal("--size", "a whole number of bytes", v);
       o.sizeBytes = *bytes;
       return std::nullopt;
     }},
    {"--bpp", "", "X", Bit(Command::Compress),
     "write files of at most X bits per pixel, as close to it as the image allows",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       double bits = 0;
       const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), bits);
       if (error != std::errc{} || end != v.data() + v.size() || !(bits > 0 && bits <= 64))
         return Refusal("--bpp", "a number of bits per pixel above 0, at most 64", v);
       o.bitsPerPixel = bits;
       return std::nullopt;
     }},
    {"--output", "-o", "PATH", kCoding, "output file of a single input; - for standard output",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       o.output = std::string(v);
       return std::nullopt;
     }},
    {"--out-dir", "", "DIR", kCoding, "put outputs in DIR, mirroring the folders --recursive finds",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return Refusal("--out-dir", "a folder", v);
       o.outDir = std::string(v);
       return std::nullopt;
     }},
    {"--force", "-f", "", kCoding, "replace output files that exist",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.force = true;
       return std::nullopt;
     }},
    {"--jobs", "-j", "N", kBatch, "files handled at once; default one per core",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto jobs = WholeNumber<unsigned>(v, 1, kMaxJobs);
       if (!jobs) return Refusal("--jobs", "a whole number from 1 to 1024", v);
       o.jobs = *jobs;
       return std::nullopt;
     }},
    {"--threads", "", "N", kCoding, "threads inside each image; default 1 (--jobs spreads files)",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto threads = WholeNumber<unsigned>(v, 1, kMaxJobs);
       if (!threads) return Refusal("--threads", "a whole number from 1 to 1024", v);
       o.threads = *threads;
       return std::nullopt;
     }},
    {"--recursive", "-r", "", kBatch, "take the files in folders and their subfolders",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.recursive = true;
       return std::nullopt;
     }},
    {"--max-pixels", "", "N", kAll,
     "refuse images over N pixels before reading them (default 2^28)",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto limit =
           WholeNumber<std::uint64_t>(v, 1, std::numeric_limits<std::uint64_t>::max());
       if (!limit) return Refusal("--max-pixels", "a whole number of at least 1", v);
       o.maxPixels = *limit;
       return std::nullopt;
     }},
    {"--json", "", "", kInspect, "print one JSON object per file",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.json = true;
       return std::nullopt;
     }},
    {"--quiet", "-q", "", kCoding, "no progress and no summary; failures are still reported",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.verbosity = Verbosity::Quiet;
       return std::nullopt;
     }},
    {"--verbose", "-v", "", kCoding, "a line per file with its time, and the peak memory",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.verbosity = Verbosity::Verbose;
       return std::nullopt;
     }},
};

struct CommandSpec {
  Command command;
  std::string_view name;
  std::string_view operands;
  std::string_view summary;
};

constexpr CommandSpec kCommands[] = {
    {Command::Compress, "compress", "INPUT...", "bitmaps to compressed .WAV files"},
    {Command::Decompress, "decompress", "INPUT...", "compressed files to 8-bit gray bitmaps"},
    {Command::Info, "info", "FILE...", "size, depth and coding of bitmaps and compressed files"},
    {Command::Compare, "compare", "A B", "PSNR and largest difference of two images"},
};

const OptionSpec* FindOption(std::string_view word) {
  for (const OptionSpec& entry : kOptions)
    if (word == entry.name || (!entry.alias.empty() && word == entry.alias)) return &entry;
  return nullptr;
}

const CommandSpec* FindCommand(std::string_view word) {
  for (const CommandSpec& entry : kCommands)
    if (word == entry.name) return &entry;
  return nullptr;
}

bool Takes(const OptionSpec& entry, Command command) { return (entry.commands & Bit(command)) != 0; }

CommandLine Refuse(std::string error) {
  CommandLine line;
  line.error = std::move(error);
  return line;
}

std::optional<std::string> CheckInputs(const Options& o) {
  const auto stdinCount = std::count(o.inputs.begin(), o.inputs.end(), "-");
  if (o.inputs.empty()) return "no input files";
  if (o.command == Command::Compare && o.inputs.size() != 2) return "compare takes two images";
  if (o.output && o.outDir) return "-o and --out-dir exclude each other";
  if (o.sizeBytes && o.bitsPerPixel) return "--size and --bpp exclude each other";
  if ((o.sizeBytes || o.bitsPerPixel) && o.rateGiven)
    return "--rate and a size target exclude each other";
  if (o.output && o.inputs.size() > 1) return "-o takes a single input; use --out-dir for several";
  if (stdinCount > 1) return "standard input can be read only once";
  if (stdinCount == 1 && o.outDir) return "standard input has no name to use in --out-dir; use -o";
  return std::nullopt;
}

// One option word and, for options with a value, the word after it.
std::optional<std::string> TakeOption(const std::vector<std::string>& args, std::size_t& at,
                                      Options& options) {
  const std::string& word = args[at];
  const auto equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
  const std::string name = word.substr(0, equals);
  const OptionSpec* entry = FindOption(name);
  if (entry == nullptr) return "unknown option '" + name + "'";
  if (!Takes(*entry, options.command))
    return "option '" + name + "' does not apply to " + std::string(CommandName(options.command));
  if (entry->value.empty()) {
    if (equals != std::string::npos) return "option '" + name + "' takes no value";
    return entry->apply(options, {});
  }
  if (equals != std::string::npos)
    return entry->apply(options, std::string_view(word).substr(equals + 1));
  if (at + 1 == args.size())
    return "option '" + name + "' needs a value " + std::string(entry->value);
  return entry->apply(options, args[++at]);
}

bool IsHelp(std::string_view word) { return word == "--help" || word == "-h"; }

}  // namespace

std::string_view CommandName(Command command) {
  for (const CommandSpec& entry : kCommands)
    if (entry.command == command) return entry.name;
  return "?";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return Refuse("no command given");
  if (IsHelp(args[0])) return {CommandLine::Action::ShowHelp, std::nullopt, {}, {}};
  if (args[0] == "--version") return {CommandLine::Action::ShowVersion, std::nullopt, {}, {}};
  const CommandSpec* command = FindCommand(args[0]);
  if (command == nullptr) return Refuse("unknown command '" + args[0] + "'");

  CommandLine line{CommandLine::Action::Run, command->command, {}, {}};
  line.options.command = command->command;
  bool optionsEnded = false;
  for (std::size_t at = 1; at < args.size(); ++at) {
    const std::string& word = args[at];
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      line.options.inputs.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (IsHelp(word)) {
      return {CommandLine::Action::ShowHelp, command->command, {}, {}};
    } else if (word == "--version") {
      return {CommandLine::Action::ShowVersion, command->command, {}, {}};
    } else if (auto error = TakeOption(args, at, line.options)) {
      return Refuse(std::move(*error));
    }
  }
  if (auto error = CheckInputs(line.options)) return Refuse(std::move(*error));
  if (line.options.jobs == 0)
    line.options.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
  return line;
}

std::string HelpText(std::optional<Command> command) {
  std::string text;
  if (!command) {
    text = "Usage: corvane-cli COMMAND [OPTIONS] INPUT...\n\nCommands:\n";
    for (const CommandSpec& entry : kCommands)
      text += "  " + std::string(entry.name) + std::string(12 - entry.name.size(), ' ') +
              std::string(entry.summary) + "\n";
    return text +
           "\nInputs are recognised by their contents; - is standard input.\n"
           "Exit status: 0 all done, 1 some input failed, 2 usage error.\n"
           "'corvane-cli COMMAND --help' lists the options of a command.\n"
           "--version prints the version.\n";
  }
  const CommandSpec& entry = *FindCommand(CommandName(*command));
  text = "Usage: corvane-cli " + std::string(entry.name) + " [OPTIONS] " +
         std::string(entry.operands) + "\n" + std::string(entry.summary) + "\n\nOptions:\n";
  for (const OptionSpec& option : kOptions) {
    if (!Takes(option, *command)) continue;
    std::string words = option.alias.empty() ? "    " : std::string(option.alias) + ", ";
    words += std::string(option.name);
    if (!option.value.empty()) words += " " + std::string(option.value);
    words.resize(std::max<std::size_t>(words.size() + 2, 22), ' ');
    text += "  " + words + std::string(option.help) + "\n";
  }
  return text + "  -h, --help            this help\n";
}

}  // namespace corvane::cli
