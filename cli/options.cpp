/*
 * Turns the command line into a checked CommandLine and writes the help, both from the tables
 * kOptions and kCommands. ParseCommandLine takes the command from the first word, ParseWords runs
 * getopt_long over the rest and lets the matching row's `apply` write into Options, and
 * CheckInputs then judges the combination. The first refusal ends the parse and comes back as text
 * in the CommandLine. Options are matched to getopt's results by the number CodeOf gives them.
 * getopt_long keeps its place in process-wide variables, so two parses must not run at once.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>

namespace corvane::cli {
namespace {

using CommandSet = unsigned;
// Gives a command its own bit, so that a set of commands is an or of bits and membership a single
// mask. The sets below grow by inclusion: kCoding lies within kBatch, and kBatch within kAll.
constexpr CommandSet Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr CommandSet kCoding = Bit(Command::Compress) | Bit(Command::Decompress);
constexpr CommandSet kBatch = kCoding | Bit(Command::Info);
constexpr CommandSet kAll = kBatch | Bit(Command::Compare);

// Applies an option; returns why its value is refused, if it is.
using Apply = std::optional<std::string> (*)(Options&, std::string_view value);

// One row drives both the parsing of an option and its help. `value` also decides whether
// getopt_long demands an argument, so a row whose `apply` reads its value must name one here.
struct OptionSpec {
  const char* name;        // "rate" for --rate
  char letter;             // 'o' for -o, or 0
  std::string_view value;  // the value as the help names it; empty for a flag
  CommandSet commands;     // the subcommands that take it
  std::string_view help;
  Apply apply;
};

// A whole decimal number from min to max, nothing else.
template <typename T>
std::optional<T> WholeNumber(std::string_view text, T min, T max) {
  // from_chars takes no leading space or plus sign, and comparing `end` refuses trailing text as
  // in 15x. A number too big for T, such as 70000 for int16_t, comes back as an error rather than
  // wrapped, and so does empty text. Both bounds are inclusive.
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

// Caps --jobs and --threads alike; their refusal texts spell out 1024 and have to change with it.
constexpr unsigned kMaxJobs = 1024;

// Rows appear in the help in this order. The lambdas capture nothing, which lets them convert to
// plain function pointers. An option given twice is applied twice, so the last value wins; --quiet
// and --verbose share one field, and there too the later one counts.
const OptionSpec kOptions[] = {
    {"rate", 0, "N", Bit(Command::Compress),
     "compression factor, 1 (finest) to 100 (smallest); default 15",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto rate = WholeNumber<std::int16_t>(v, kMinRate, kMaxRate);
       if (!rate) return Refusal("--rate", "a whole number from 1 to 100", v);
       o.rate = *rate;
       // `rate` alone cannot tell a typed --rate 15 from the default, and CheckInputs needs to
       // know which it was.
       o.rateGiven = true;
       return std::nullopt;
     }},
    {"optimize", 0, "", Bit(Command::Compress),
     "choose quantizers and bins for the best picture in the same bytes (slower)",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.optimize = true;
       return std::nullopt;
     }},
    {"size", 0, "BYTES", Bit(Command::Compress),
     "write files of at most BYTES, as close to it as the image allows",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto bytes = WholeNumber<std::uint64_t>(v, 1, std::numeric_limits<std::uint64_t>::max());
       if (!bytes) return Refusal("--size", "a whole number of bytes", v);
       o.sizeBytes = *bytes;
       return std::nullopt;
     }},
    {"bpp", 0, "X", Bit(Command::Compress),
     "write files of at most X bits per pixel, as close to it as the image allows",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       double bits = 0;
       const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), bits);
       // Written as a negated range so that nan, which from_chars accepts, is refused: its
       // comparisons are false. inf fails the upper bound.
       if (error != std::errc{} || end != v.data() + v.size() || !(bits > 0 && bits <= 64))
         return Refusal("--bpp", "a number of bits per pixel above 0, at most 64", v);
       o.bitsPerPixel = bits;
       return std::nullopt;
     }},
    {"output", 'o', "PATH", kCoding, "output file of a single input; - for standard output",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       o.output = std::string(v);
       return std::nullopt;
     }},
    {"out-dir", 0, "DIR", kCoding, "put outputs in DIR, mirroring the folders --recursive finds",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       if (v.empty()) return Refusal("--out-dir", "a folder", v);
       o.outDir = std::string(v);
       return std::nullopt;
     }},
    {"force", 'f', "", kCoding, "replace output files that exist",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.force = true;
       return std::nullopt;
     }},
    {"skip-existing", 0, "", kCoding, "leave output files that exist, and their inputs, alone",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.skipExisting = true;
       return std::nullopt;
     }},
    {"jobs", 'j', "N", kBatch, "files handled at once; default one per core",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       // The minimum is 1 because 0 stands for not given, which ParseCommandLine replaces with the
       // core count.
       const auto jobs = WholeNumber<unsigned>(v, 1, kMaxJobs);
       if (!jobs) return Refusal("--jobs", "a whole number from 1 to 1024", v);
       o.jobs = *jobs;
       return std::nullopt;
     }},
    {"threads", 0, "N", kCoding, "threads inside each image; default 1 (--jobs spreads files)",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto threads = WholeNumber<unsigned>(v, 1, kMaxJobs);
       if (!threads) return Refusal("--threads", "a whole number from 1 to 1024", v);
       o.threads = *threads;
       return std::nullopt;
     }},
    {"recursive", 'r', "", kBatch, "take the files in folders and their subfolders",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.recursive = true;
       return std::nullopt;
     }},
    {"max-pixels", 0, "N", kAll, "refuse images over N pixels before reading them (default 2^28)",
     [](Options& o, std::string_view v) -> std::optional<std::string> {
       const auto limit =
           WholeNumber<std::uint64_t>(v, 1, std::numeric_limits<std::uint64_t>::max());
       if (!limit) return Refusal("--max-pixels", "a whole number of at least 1", v);
       o.maxPixels = *limit;
       return std::nullopt;
     }},
    {"json", 0, "", kAll, "print the results as JSON, one object per line and file",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.json = true;
       return std::nullopt;
     }},
    {"quiet", 'q', "", kCoding, "no progress and no summary; failures are still reported",
     [](Options& o, std::string_view) -> std::optional<std::string> {
       o.verbosity = Verbosity::Quiet;
       return std::nullopt;
     }},
    {"verbose", 'v', "", kCoding, "a line per file with its time, and the peak memory",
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

const CommandSpec* FindCommand(std::string_view word) {
  for (const CommandSpec& entry : kCommands)
    if (word == entry.name) return &entry;
  return nullptr;
}

bool Takes(const OptionSpec& entry, Command command) { return (entry.commands & Bit(command)) != 0; }

std::string LongName(const OptionSpec& entry) { return "--" + std::string(entry.name); }

// Sets nothing but the error, so the default action of CommandLine must be UsageError for main to
// report it.
CommandLine Refuse(std::string error) {
  CommandLine line;
  line.error = std::move(error);
  return line;
}

// Runs once all words are read, because these rules concern combinations and options may come in
// any order. Only the first rule broken is reported.
std::optional<std::string> CheckInputs(const Options& o) {
  const auto stdinCount = std::count(o.inputs.begin(), o.inputs.end(), "-");
  if (o.inputs.empty()) return "no input files";
  if (o.command == Command::Compare && o.inputs.size() != 2) return "compare takes two images";
  if (o.output && o.outDir) return "-o and --out-dir exclude each other";
  if (o.force && o.skipExisting) return "--force and --skip-existing exclude each other";
  if (o.sizeBytes && o.bitsPerPixel) return "--size and --bpp exclude each other";
  if ((o.sizeBytes || o.bitsPerPixel) && o.rateGiven)
    return "--rate and a size target exclude each other";
  if (o.output && o.inputs.size() > 1) return "-o takes a single input; use --out-dir for several";
  if (stdinCount > 1) return "standard input can be read only once";
  if (stdinCount == 1 && o.outDir) return "standard input has no name to use in --out-dir; use -o";
  // By now stdinCount is 0 or 1, and with 1 there is no --out-dir. Without -o, an input from
  // standard input counts as going to standard output: `compress --json -` is refused, while
  // adding `-o a.wav` lets it pass.
  const bool imageToStdout = o.output ? *o.output == "-" : stdinCount == 1;
  if (o.json && imageToStdout && (o.command == Command::Compress || o.command == Command::Decompress))
    return "--json prints on standard output, so the image cannot go there; use -o FILE";
  return std::nullopt;
}

// getopt_long's tables for every option, so that one that exists but does not
// apply to the command is named as such.
constexpr int kHelpCode = 'h';
// Above what an unsigned char holds, so neither this nor the codes from 257 on can be mistaken for
// an option letter.
constexpr int kVersionCode = 256;
constexpr int kLongOnlyBase = 257;  // kOptions[i] without a letter returns 257 + i

// `output` has a letter and gives 'o'; `rate`, row 0, gives 257 and `out-dir`, row 5, gives 262.
// The short and long spellings of an option share this number, so -o and --output are one from
// here on.
int CodeOf(std::size_t index) {
  const char letter = kOptions[index].letter;
  return letter != 0 ? letter : kLongOnlyBase + static_cast<int>(index);
}

// Undoes CodeOf by trying the rows in turn. Codes that no row has, such as '?', ':', 0 and those
// of help and version, give null.
const OptionSpec* SpecOf(int code) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (CodeOf(i) == code) return &kOptions[i];
  return nullptr;
}

std::vector<option> LongOptions() {
  std::vector<option> table;
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    table.push_back({kOptions[i].name, kOptions[i].value.empty() ? no_argument : required_argument,
                     nullptr, CodeOf(i)});
  table.push_back({"help", no_argument, nullptr, kHelpCode});
  table.push_back({"version", no_argument, nullptr, kVersionCode});
  // getopt_long stops at an entry of zeros, so this one must stay last.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// For the rows above the result is :ho:fj:rqv, where a colon after a letter means that it takes a
// value.
std::string ShortOptions() {
  std::string letters = ":h";  // ':' first: a missing value is told from an unknown option
  for (const OptionSpec& entry : kOptions) {
    if (entry.letter == 0) continue;
    letters += entry.letter;
    if (!entry.value.empty()) letters += ':';
  }
  return letters;
}

// Why getopt_long stopped at `word` with '?', `code` being getopt's optopt.
std::string UnknownOption(const std::string& word, int code) {
  if (word.rfind("--", 0) != 0) return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'";
  // When a flag is given a value, as in --force=yes, optopt holds that flag's code; for an unknown
  // or ambiguous name it is 0, which no row has.
  if (const OptionSpec* entry = SpecOf(code)) return "option '" + LongName(*entry) + "' takes no value";
  const std::string name = word.substr(0, word.find('='));
  std::string matches;
  for (const OptionSpec& entry : kOptions)
    if (LongName(entry).rfind(name, 0) == 0) matches += (matches.empty() ? "" : ", ") + LongName(entry);
  // A comma means at least two matches: --s=3 is cut to --s, which begins both --size and
  // --skip-existing.
  if (matches.find(',') != std::string::npos)
    return "ambiguous option '" + name + "' (" + matches + ")";
  return "unknown option '" + name + "'";
}

// The words after the command: options in any order among the inputs,
// combined flags (-fq), attached values (-j4, -o-, --rate=5), and -- ending
// the options.
CommandLine ParseWords(const CommandSpec& command, const std::vector<std::string>& args) {
  CommandLine line{CommandLine::Action::Run, command.command, {}, {}};
  line.options.command = command.command;
  std::vector<std::string> words(args);
  // getopt_long skips the first word as the program's name; args[0] is the command, already dealt
  // with, so its place is reused.
  words[0] = "corvane-cli";
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not grow or be reassigned while argv is in use.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto argc = static_cast<int>(words.size());
  const std::vector<option> longOptions = LongOptions();
  const std::string shortOptions = ShortOptions();

  optind = 0;  // start afresh, as for each parse
  opterr = 0;  // the messages are ours
  for (;;) {
    // Words are judged in turn, and the first refusal, help or version ends the parse: --help wins
    // over a bad option after it, but not over one before it.
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    if (code == kHelpCode) return {CommandLine::Action::ShowHelp, command.command, {}, {}};
    if (code == kVersionCode) return {CommandLine::Action::ShowVersion, command.command, {}, {}};
    const std::string word = argv[static_cast<std::size_t>(optind - 1)];
    // With ':' the code says only that a value is missing, and optopt says whose. For '?' `entry`
    // is null, so that test must come before `entry` is used.
    const OptionSpec* entry = SpecOf(code == ':' ? optopt : code);
    if (code == '?' || entry == nullptr) return Refuse(UnknownOption(word, optopt));
    if (code == ':')
      return Refuse("option '" + LongName(*entry) + "' needs a value " + std::string(entry->value));
    if (!Takes(*entry, command.command))
      return Refuse("option '" + LongName(*entry) + "' does not apply to " +
                    std::string(command.name));
    // optarg is null for a flag, and a string_view cannot be made from a null pointer, hence the
    // empty string. The view leads into `words`, so an `apply` that keeps the text must copy it.
    if (auto error = entry->apply(line.options, optarg != nullptr ? optarg : ""))
      return Refuse(std::move(*error));
  }
  // getopt_long has moved the inputs to the end, in their order.
  for (auto at = static_cast<std::size_t>(optind); at < words.size(); ++at)
    line.options.inputs.emplace_back(argv[at]);
  return line;
}

bool IsHelp(std::string_view word) { return word == "--help" || word == "-h"; }

// Padded by hand to column 24, where HelpLine starts its texts too: two blanks and 22 characters
// of words.
constexpr std::string_view kHelpLine = "  -h, --help            this help\n";

// "  -o, --output PATH     output file of a single input; ..."
std::string HelpLine(const OptionSpec& option) {
  std::string words = option.letter == 0 ? "    " : std::string{'-', option.letter, ',', ' '};
  words += LongName(option);
  if (!option.value.empty()) words += " " + std::string(option.value);
  // Leaves at least two blanks before the text. `-o, --output PATH` has 17 characters and is
  // padded to 22; words of more than 20 would push their own text to the right.
  words.resize(std::max<std::size_t>(words.size() + 2, 22), ' ');
  return "  " + words + std::string(option.help) + "\n";
}

// "compress", "compress and decompress", "every command".
std::string NamesOf(CommandSet commands) {
  if (commands == kAll) return "every command";
  std::vector<std::string_view> names;
  for (const CommandSpec& entry : kCommands)
    if ((commands & Bit(entry.command)) != 0) names.push_back(entry.name);
  // For kBatch this gives `compress, decompress and info`: only the last name is joined by `and`.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return text;
}

// The whole reference, one group of options for each set of commands that
// share them, so that the manual page made from it lists every option once.
std::string ProgramHelp() {
  std::string text =
      "Usage: corvane-cli COMMAND [OPTIONS] INPUT...\n"
      "Compress, decompress, inspect and compare 8-bit gray fingerprint images.\n\nCommands:\n";
  // Names are padded to 12, so `decompress` gets two blanks. The subtraction is unsigned, so a
  // command name must not exceed 12 characters.
  for (const CommandSpec& entry : kCommands)
    text += "  " + std::string(entry.name) + std::string(12 - entry.name.size(), ' ') +
            std::string(entry.summary) + "\n";
  // Sets are kept in order of first appearance: as the rows stand, compress alone, then kCoding,
  // kBatch and kAll.
  std::vector<CommandSet> groups;
  for (const OptionSpec& option : kOptions)
    if (std::find(groups.begin(), groups.end(), option.commands) == groups.end())
      groups.push_back(option.commands);
  for (const CommandSet group : groups) {
    text += "\nOptions of " + NamesOf(group) + ":\n";
    for (const OptionSpec& option : kOptions)
      if (option.commands == group) text += HelpLine(option);
    // Help and version are no rows of kOptions, so they are added by hand; they show only while
    // some option has the set kAll.
    if (group == kAll) text += std::string(kHelpLine) + "      --version         the version\n";
  }
  return text +
         "\nInputs are recognised by their contents; - is standard input.\n"
         "Exit status: 0 all done, 1 some input failed, 2 usage error.\n"
         "'corvane-cli COMMAND --help' lists the options of one command.\n";
}

}  // namespace

std::string_view CommandName(Command command) {
  for (const CommandSpec& entry : kCommands)
    if (entry.command == command) return entry.name;
  return "?";
}

// The command must come first: `--json info a.bmp` is refused as an unknown command. Help and
// version in first place are settled here; after a command, ParseWords meets them.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return Refuse("no command given");
  if (IsHelp(args[0])) return {CommandLine::Action::ShowHelp, std::nullopt, {}, {}};
  if (args[0] == "--version") return {CommandLine::Action::ShowVersion, std::nullopt, {}, {}};
  const CommandSpec* command = FindCommand(args[0]);
  if (command == nullptr) return Refuse("unknown command '" + args[0] + "'");

  CommandLine line = ParseWords(*command, args);
  if (line.action != CommandLine::Action::Run) return line;
  if (auto error = CheckInputs(line.options)) return Refuse(std::move(*error));
  // hardware_concurrency may return 0 when the count is unknown, which clamp raises to 1.
  if (line.options.jobs == 0)
    line.options.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
  return line;
}

std::string HelpText(std::optional<Command> command) {
  if (!command) return ProgramHelp();
  // The dereference holds while every Command has a row in kCommands; one without a row would be
  // named `?`, which FindCommand does not find.
  const CommandSpec& entry = *FindCommand(CommandName(*command));
  std::string text = "Usage: corvane-cli " + std::string(entry.name) + " [OPTIONS] " +
                     std::string(entry.operands) + "\n" + std::string(entry.summary) +
                     "\n\nOptions:\n";
  for (const OptionSpec& option : kOptions)
    if (Takes(option, *command)) text += HelpLine(option);
  return text + std::string(kHelpLine);
}

}  // namespace corvane::cli
