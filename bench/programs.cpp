/*
 * Times corvane-cli against cjpeg and djpeg as whole processes and prints the comparison as a
 * table or as JSON. RunPrograms drives it: it parses the options, finds the three programs, pins
 * itself to a core, makes a work folder and has MakeCases fill it. Measure then turns each case
 * into paired costs per round, Summarise reduces these to a Row, and SummarisePrints condenses the
 * rows of the single prints. The cases, the measurements and the rows share one index order, and
 * each row points back at its case, so the cases must stay in place until printing is done.
 */
#include "bench/programs.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/images.h"
#include "bench/measure.h"
#include "bench/options.h"
#include "bench/program_cases.h"
#include "bench/processes.h"
#include "codec/factor.h"
#include "wavelet/filter_simd.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// The defaults of core and jobs lie outside the ranges ParseArguments accepts, so -1 and 0 there
// mean that the option was not given.
struct Arguments {
  std::string cli;   // empty: the corvane-cli beside this program
  std::string work;  // empty: a fresh folder under the temporary folder, removed after
  int rate = kStartRate;
  unsigned rounds = 11;
  int core = -1;  // -1: the first core this process may use
  unsigned threads = 1;
  unsigned jobs = 0;
  bool skipPrints = false;
  bool json = false;
};

const char* const kUsage =
    "usage: corvane-bench programs [--cli PATH] [--rate N] [--rounds N] [--core N] [--work DIR]\n"
    "                              [--threads N] [--jobs N] [--no-prints] [--json]\n";

// --core stops at CPU_SETSIZE - 1, the highest core number a cpu_set_t can hold.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
  return ParseOptions(argc, argv,
                      {Flag("--json", arguments.json), Flag("--no-prints", arguments.skipPrints),
                       Text("--cli", arguments.cli),
                       Text("--work", arguments.work),
                       Number("--rate", kMinRate, kMaxRate, arguments.rate),
                       Number("--rounds", 1, 1000, arguments.rounds),
                       Number("--core", 0, CPU_SETSIZE - 1, arguments.core),
                       Number("--threads", 1, 64, arguments.threads),
                       Number("--jobs", 1, 64, arguments.jobs)});
}

// ours[r] and peer[r] come from the same round, so the two lists have equal length and can be
// divided entry by entry.
struct Measured {
  std::vector<ProcessCost> ours, peer;
  double ourPeak = 0, peerPeak = 0;  // bytes, from one run each outside the timed ones
};

// After a warm-up round, round after round every case's two programs in
// turn, which of them goes first alternating from round to round, each case
// on its cores; then the peak memory of each, in a run of its own, since
// reading it slows the run (of a batch of processes, the largest one's).
std::optional<std::vector<Measured>> Measure(const std::vector<Case>& cases, int core,
                                             unsigned rounds, std::string& error) {
  std::vector<Measured> measured(cases.size());
  // Counts to `rounds` inclusive because round 0 is the warm-up: with the default of 11 there are
  // 12 passes, of which 11 are kept.
  for (unsigned round = 0; round <= rounds; ++round) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const Case& now = cases[c];
      // Pinned anew for each case, as the cases differ in the cores they use. Child processes
      // inherit the affinity, so this also confines the programs started below.
      if (!PinToCores(core, now.cores)) {
        error = "cannot run on " + std::to_string(now.cores) + " cores from core " + std::to_string(core);
        return std::nullopt;
      }
      std::optional<ProcessCost> ours, peer;
      for (int turn = 0; turn < 2; ++turn) {
        // True when our program is due. In rounds 0 and 2 ours runs in turn 0; in round 1 the
        // comparison flips and the peer runs first. Alternating keeps a lasting advantage of going
        // first or second from falling to one side.
        const bool oursNow = (turn == 0) == (round % 2 == 0);
        std::optional<ProcessCost>& cost = oursNow ? ours : peer;
        // Our commands run one at a time, since corvane-cli spreads its work itself through
        // --threads or --jobs; the peer gets its parallelism from up to `cores` processes at once.
        cost = oursNow ? RunProcesses(now.ours, 1, error) : RunProcesses(now.peer, now.cores, error);
        if (!cost) return std::nullopt;
      }
      // The warm-up must still succeed, but its costs are dropped.
      if (round == 0) continue;
      // Both values are set here: the two turns cover both sides, and a failed run has already
      // returned.
      measured[c].ours.push_back(*ours);
      measured[c].peer.push_back(*peer);
    }
  }
  // Runs the commands one after another and keeps the highest peak rather than the sum. It gives 0
  // for an empty list and nothing as soon as one command fails.
  const auto largest = [&](const std::vector<Command>& commands) -> std::optional<double> {
    double peak = 0;
    for (const Command& command : commands) {
      const auto bytes = PeakResidentBytes(command, error);
      if (!bytes) return std::nullopt;
      peak = std::max(peak, *bytes);
    }
    return peak;
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    if (!PinToCores(core, cases[c].cores)) return std::nullopt;
    const auto ours = largest(cases[c].ours);
    // The peer is not run once ours has failed, so the single test of `peer` below covers both
    // sides and makes reading *ours valid.
    const auto peer = ours ? largest(cases[c].peer) : std::nullopt;
    if (!peer) return std::nullopt;
    measured[c].ourPeak = *ours;
    measured[c].peerPeak = *peer;
  }
  return measured;
}

// What the two printers need of one case. `source` is not owned: it points into the vector of
// cases, which must not be changed or destroyed while rows are in use.
struct Row {
  const Case* source = nullptr;
  double ourMs = 0, peerMs = 0;  // wall clock, medians
  Spread timeRatio;              // our wall time over the peer's, per round
  double cpuRatio = 0;           // the same for the medians of the processor time
  double ourPeak = 0, peerPeak = 0;
  double ourFaults = 0, peerFaults = 0;
};

// `field` is a pointer to a member of ProcessCost; the conversion to double lets times and page
// fault counts share this one function.
template <typename Field>
double MedianOf(const std::vector<ProcessCost>& costs, Field field) {
  std::vector<double> values;
  for (const ProcessCost& cost : costs) values.push_back(double(cost.*field));
  return Quartiles(values).median;
}

// Divides round by round before taking the median, so that a disturbance hitting both programs of
// a round largely cancels. The result can differ from the ratio of the medians: 10, 20, 30 ms
// against 10, 10, 40 ms gives ratios 1, 2 and 0.75 with median 1, while the medians 20 and 10
// would give 2.
Row Summarise(const Case& source, const Measured& measured) {
  Row row;
  row.source = &source;
  std::vector<double> ratios;
  for (std::size_t r = 0; r < measured.ours.size(); ++r)
    ratios.push_back(measured.ours[r].wallSeconds / measured.peer[r].wallSeconds);
  row.timeRatio = Quartiles(ratios);
  row.ourMs = 1e3 * MedianOf(measured.ours, &ProcessCost::wallSeconds);
  row.peerMs = 1e3 * MedianOf(measured.peer, &ProcessCost::wallSeconds);
  // Unlike timeRatio this is a ratio of two medians, so it has no spread to report.
  row.cpuRatio = MedianOf(measured.ours, &ProcessCost::cpuSeconds) /
                 MedianOf(measured.peer, &ProcessCost::cpuSeconds);
  row.ourPeak = measured.ourPeak;
  row.peerPeak = measured.peerPeak;
  row.ourFaults = MedianOf(measured.ours, &ProcessCost::pageFaults);
  row.peerFaults = MedianOf(measured.peer, &ProcessCost::pageFaults);
  return row;
}

// The median over the prints of the time ratio, per direction.
struct PrintSummary {
  std::string direction;
  // Row uses the same type for quartiles; here low and high are the extremes.
  Spread ratio;  // lowest print, median print, highest print
  std::size_t prints = 0;
};

// Picks the single prints by kind and by the start of their name. The trailing space is part of
// the prefix, so case names must begin with exactly "compress " or "decompress " to be counted.
std::vector<PrintSummary> SummarisePrints(const std::vector<Row>& rows) {
  std::vector<PrintSummary> summaries;
  for (const char* direction : {"compress", "decompress"}) {
    std::vector<double> ratios;
    for (const Row& row : rows)
      if (row.source->kind == CaseKind::Print &&
          row.source->name.rfind(std::string(direction) + " ", 0) == 0)
        ratios.push_back(row.timeRatio.median);
    // Without single prints, as under --no-prints, a direction gets no summary; this also keeps
    // front() and back() below off an empty vector.
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    // Takes the lower middle value for an even count, so the median is the ratio of an actual
    // print: for 4 prints the index is 3 / 2 = 1, the second lowest.
    summaries.push_back({direction, {ratios.front(), ratios[(ratios.size() - 1) / 2], ratios.back()},
                         ratios.size()});
  }
  return summaries;
}

double MiB(double bytes) { return bytes / double(1 << 20); }

void PrintTable(const std::vector<Row>& rows, const std::vector<PrintSummary>& prints,
                const Arguments& arguments, int core) {
  std::printf("whole programs, a process per run, on core %d, %u rounds with the order alternating; "
              "kernels: %s\n",
              core, arguments.rounds, SimdTargetName().c_str());
  std::printf("time ratio: corvane-cli's wall time over cjpeg's or djpeg's (below 1: faster), median "
              "of the rounds [quartiles]; cpu: the same for user + system time; a case with threads or "
              "jobs runs on as many cores from that one, the peer's processes as many at a time\n\n");
  std::printf("%-34s %8s %8s %9s %11s %6s %9s %9s %7s %7s %9s\n", "case", "ours ms", "peer ms",
              "ratio", "quartiles", "cpu", "ours MiB", "peer MiB", "B/px", "faults", "peer flt");
  for (const Row& row : rows) {
    const Case& c = *row.source;
    // Stays empty for start-up and batches, which leaves their column blank and avoids dividing by
    // zero pixels. For the mosaic's 16777216 pixels, a peak of 33554432 bytes prints as 2.00.
    char perPixel[16] = "";
    if (c.pixels != 0) std::snprintf(perPixel, sizeof perPixel, "%.2f", row.ourPeak / double(c.pixels));
    std::printf("%-34s %8.2f %8.2f %8.2fx [%.2f, %.2f] %5.2fx %9.1f %9.1f %7s %7.0f %9.0f\n",
                c.name.c_str(), row.ourMs, row.peerMs, row.timeRatio.median, row.timeRatio.low,
                row.timeRatio.high, row.cpuRatio, MiB(row.ourPeak), MiB(row.peerPeak),
                perPixel, row.ourFaults, row.peerFaults);
  }
  std::printf("\nmatched sizes (ours / cjpeg at its quality):");
  for (const Row& row : rows) {
    const Case& c = *row.source;
    // Sizes are listed once per compression; the prefix is 9 characters long, which is what the
    // offset below cuts from the name.
    if (c.name.rfind("compress ", 0) != 0) continue;
    std::printf("\n  %-32s %9zu / %9zu  ", c.name.c_str() + 9, c.ourBytes, c.peerBytes);
    if (c.quality != 0) std::printf("quality %d", c.quality);
    else std::printf("each print at its quality");
  }
  std::printf("\n");
  for (const PrintSummary& summary : prints)
    std::printf("%s, median over %zu prints: %.2fx (prints from %.2fx to %.2fx)\n",
                summary.direction.c_str(), summary.prints, summary.ratio.median, summary.ratio.low,
                summary.ratio.high);
}

// Takes the same rows as PrintTable but gives peaks in bytes and times to three decimals. Cases
// without pixels or quality keep their 0 here instead of a blank.
void PrintJson(const std::vector<Row>& rows, const std::vector<PrintSummary>& prints,
               const Arguments& arguments, int core) {
  std::printf("{\"core\": %d, \"rounds\": %u, \"kernels\": \"%s\", \"cases\": [", core,
              arguments.rounds, SimdTargetName().c_str());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Case& c = *row.source;
    std::printf("%s\n  {\"name\": \"%s\", \"pixels\": %zu, \"ours_ms\": %.3f, \"peer_ms\": %.3f, "
                "\"time_ratio\": {\"median\": %.3f, \"low\": %.3f, \"high\": %.3f}, "
                "\"cpu_ratio\": %.3f, \"ours_peak_bytes\": %.0f, \"peer_peak_bytes\": %.0f, "
                "\"ours_page_faults\": %.0f, \"peer_page_faults\": %.0f, \"ours_bytes\": %zu, "
                "\"peer_bytes\": %zu, \"peer_quality\": %d}",
                i == 0 ? "" : ",", c.name.c_str(), c.pixels, row.ourMs, row.peerMs,
                row.timeRatio.median, row.timeRatio.low, row.timeRatio.high, row.cpuRatio,
                row.ourPeak, row.peerPeak, row.ourFaults, row.peerFaults, c.ourBytes, c.peerBytes,
                c.quality);
  }
  std::printf("],\n \"prints\": [");
  for (std::size_t i = 0; i < prints.size(); ++i)
    std::printf("%s{\"direction\": \"%s\", \"prints\": %zu, \"time_ratio\": {\"median\": %.3f, "
                "\"low\": %.3f, \"high\": %.3f}}",
                i == 0 ? "" : ", ", prints[i].direction.c_str(), prints[i].prints,
                prints[i].ratio.median, prints[i].ratio.low, prints[i].ratio.high);
  std::printf("]}\n");
}

std::optional<Programs> FindPrograms(const Arguments& arguments, std::string& error) {
  Programs programs;
  std::error_code ignored;
  // /proc/self/exe links to the running executable, so the default is found beside it whatever the
  // current folder is.
  programs.cli = !arguments.cli.empty()
                     ? arguments.cli
                     : (fs::read_symlink("/proc/self/exe", ignored).parent_path() / "corvane-cli").string();
  programs.cjpeg = FindProgram("cjpeg");
  programs.djpeg = FindProgram("djpeg");
  if (programs.cjpeg.empty() || programs.djpeg.empty()) {
    error = "cjpeg and djpeg not found on PATH (Debian package libjpeg-turbo-progs)";
    return std::nullopt;
  }
  // Tested up front, so that a wrong path is reported before files are made and rounds are run.
  if (access(programs.cli.c_str(), X_OK) != 0) {
    error = programs.cli + " cannot be run (--cli PATH)";
    return std::nullopt;
  }
  return programs;
}

// A folder of our own for the files: the given one, kept, or a fresh one,
// removed when the run is over.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& given) : remove_(given.empty()) {
    if (!given.empty()) {
      // An existing folder is accepted, and it is kept at the end because remove_ is false.
      std::error_code ignored;
      fs::create_directories(given, ignored);
      path_ = given;
      return;
    }
    // mkdtemp overwrites the six X in place with a unique ending, so it needs a writable string.
    // On failure path_ stays empty, which RunPrograms checks.
    std::string pattern = (fs::temp_directory_path() / "corvane-programs-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (remove_ && !path_.empty()) fs::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still needs
  // it.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool remove_;
};

}  // namespace

// Returns 2 for bad options, 1 when something cannot be found, made or run, and 0 after printing.
int RunPrograms(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  const std::optional<Programs> programs = FindPrograms(arguments, error);
  if (!programs) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Core 0 is a valid choice, so only a negative value falls back to the first allowed core.
  const int core = arguments.core >= 0 ? arguments.core : FirstAllowedCore();
  if (!PinToCore(core)) {
    std::fprintf(stderr, "cannot run on core %d\n", core);
    return 1;
  }
  // Must live until Measure is done, since the commands work on files in it. Its destructor also
  // cleans up on the early returns below.
  const WorkFolder work(arguments.work);
  if (work.path().empty()) {
    std::fprintf(stderr, "cannot make a folder for the files\n");
    return 1;
  }
  const CaseSettings settings{arguments.rate, arguments.threads, arguments.jobs,
                              !arguments.skipPrints};
  const auto cases = MakeCases(*programs, settings, work.path(), error);
  // Measuring is skipped when the cases could not be made, so one check handles the failure of
  // either step.
  const auto measured = cases ? Measure(*cases, core, arguments.rounds, error) : std::nullopt;
  if (!measured) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<Row> rows;
  for (std::size_t c = 0; c < cases->size(); ++c) rows.push_back(Summarise((*cases)[c], (*measured)[c]));
  const std::vector<PrintSummary> prints = SummarisePrints(rows);
  (arguments.json ? PrintJson : PrintTable)(rows, prints, arguments, core);
  return 0;
}

}  // namespace corvane::bench
