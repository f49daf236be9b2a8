// Where results go. A file is written by the platform's safe writer: under no
// name (or a hidden one) in its folder until it is complete, then made
// durable and given its name, so a failure never leaves a partial file and
// never touches an existing one, and without --force an output that appears
// meanwhile is never replaced. Standard output gets the bytes only once they
// are all there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/status.h"
#include "codec/codec.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/replacing_file.h"

namespace corvane::cli {

inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// What may happen to an output that exists.
struct TargetPolicy {
  bool force = false;         // replaced
  bool skipExisting = false;  // left alone, and its input skipped
};

// The folders a run creates for its outputs, so that those left empty (every
// file meant for them failed) can be removed when it ends. Thread-safe.
class OutputFolders {
 public:
  // Creates the folder `target` lies in, and any above it that are missing.
  bool makeFolderOf(const std::string& target, std::error_code& error);
  // Removes the folders made here that are empty, deepest first.
  void removeEmpty();

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> made_;
};

// Refuses a target that is the input itself, a folder or a special file, or
// that exists (unless --force; with --skip-existing the input is skipped),
// before any work is done for it.
Status PrepareTarget(const std::string& input, const std::string& target,
                     const TargetPolicy& policy);

// An output written whole, still to be made durable and given its name.
struct Publication {
  std::unique_ptr<Output> output;
  std::string input;
  std::string target;
  TargetPolicy policy;
};

// The failure of an output, as reported: the target and why, or for an
// output that exists under --skip-existing, the input skipped.
Status OutputStatus(const std::string& input, const std::string& target,
                    const TargetPolicy& policy, const OutputError& error);

// Outputs replace a file only under --force.
inline OutputMode ModeFor(const TargetPolicy& policy) {
  return policy.force ? OutputMode::Replace : OutputMode::New;
}

// Begins `file`, made with ModeFor(policy), in its folder: made now if
// missing, once there is something to put in it.
Status OpenOutput(const std::string& input, const TargetPolicy& policy, OutputFolders& folders,
                  ReplacingFile& file);

// Sends the sections of a compressed file to an open output as they are made.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(ReplacingFile& file) : file_(file) {}
  bool put(std::span<const std::uint8_t> bytes) override {
    written_ += bytes.size();
    return file_.write(bytes);
  }
  std::uint64_t written() const { return written_; }

 private:
  ReplacingFile& file_;
  std::uint64_t written_ = 0;
};

// Writes `bytes` whole to standard output ("-"), or to an output left in
// `publication` for the batch to publish.
Status WriteOutput(Platform& platform, const std::string& input, const std::string& target,
                   const TargetPolicy& policy, OutputFolders& folders,
                   std::span<const std::uint8_t> bytes, std::optional<Publication>& publication);


}  // namespace corvane::cli
