// The cases `corvane-bench programs` measures: in each, corvane-cli's command
// and its peer's (cjpeg or djpeg) doing the same work at matched size, on
// files made for them in a work folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

using Command = std::vector<std::string>;

struct Programs {
  std::string cli, cjpeg, djpeg;
};

enum class CaseKind { StartUp, Mosaic, Print, Batch };

struct Case {
  std::string name;
  CaseKind kind = CaseKind::Print;
  std::size_t pixels = 0;  // of the one image coded; 0 for start-up and batches
  // Run as processes on `cores` cores, the peer's `cores` at a time, as a
  // script with xargs -P would run them.
  std::vector<Command> ours, peer;
  unsigned cores = 1;
  std::size_t ourBytes = 0, peerBytes = 0;  // the compressed files, at matched size
  int quality = 0;  // cjpeg's; 0 for a batch, whose prints are matched one by one
};

struct CaseSettings {
  int rate = 0;          // our compression factor
  unsigned threads = 1;  // corvane-cli --threads on the mosaic
  unsigned jobs = 0;     // corvane-cli --jobs on a folder of prints; 0: no batch
  bool prints = true;    // each shared print alone
};

// Start-up, the mosaic both ways, then as the settings ask each print both
// ways and a folder of prints both ways. Empty, with `error` set, when a file
// cannot be made or a program fails.
std::optional<std::vector<Case>> MakeCases(const Programs& programs, const CaseSettings& settings,
                                           const std::filesystem::path& work, std::string& error);

// Copies of each shared print in a batch folder.
inline constexpr unsigned kBatchCopies = 8;

}  // namespace corvane::bench
