/*
 * Checks a target before work is spent on it, then sends finished bytes to standard output or to a
 * file left for publishing. PrepareTarget and OpenOutput both report an existing target through
 * OutputStatus, so one found at the start and one met on opening read alike. Folders are made just
 * before the file is opened, and OutputFolders records under its mutex those it created, so
 * removeEmpty considers no others.
 */
#include "cli/output.h"

#include <algorithm>

#include "cli/standard_output.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Compares the files themselves, so two spellings of one path match, as do links to one file; when
// the comparison fails the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// What is never replaced, in the writer's own words.
std::optional<OutputRefusal> RefusedKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return OutputRefusal::Folder;
    case fs::file_type::fifo: return OutputRefusal::Fifo;
    case fs::file_type::socket: return OutputRefusal::Socket;
    case fs::file_type::block:
    case fs::file_type::character: return OutputRefusal::Device;
    default: return std::nullopt;
  }
}

}  // namespace

bool OutputFolders::makeFolderOf(const std::string& target, std::error_code& error) {
  const fs::path folder = fs::path(target).parent_path();
  if (folder.empty() || fs::is_directory(folder, error)) return true;
  const std::lock_guard lock(mutex_);
  std::vector<fs::path> missing;
  // Collects from the deepest folder up to the first that exists: for a/b/c/x.BMP with only a
  // present, missing holds a/b/c, then a/b, and the loop below creates them in reverse.
  for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    // The root is its own parent, so without this the walk would never end.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // False without an error means the folder appeared meanwhile; it is not recorded, so
    // removeEmpty leaves it alone.
    if (fs::create_directory(*it, error)) made_.push_back(*it);
    if (error) return false;
  }
  return fs::is_directory(folder, error);
}

void OutputFolders::removeEmpty() {
  const std::lock_guard lock(mutex_);
  // Made parents first, so backwards is deepest first; remove() only takes
  // empty folders.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    std::error_code error;
    if (fs::is_empty(*it, error)) fs::remove(*it, error);
  }
  made_.clear();
}

Status OutputStatus(const std::string& input, const std::string& target,
                    const TargetPolicy& policy, const OutputError& error) {
  if (error.refusal == OutputRefusal::Exists) {
    if (policy.skipExisting) return Status::Skipped(InputName(input), target + " exists");
    return Status::Failed(target, "already exists (use --force to replace it)");
  }
  const bool special = error.refusal == OutputRefusal::Device || error.refusal == OutputRefusal::Fifo ||
                       error.refusal == OutputRefusal::Socket;
  return Status::Failed(target, OutputErrorText(error) +
                                    (special ? " (use -o - to write to standard output)" : ""));
}

Status PrepareTarget(const std::string& input, const std::string& target,
                     const TargetPolicy& policy) {
  if (IsStandardStream(target)) return {};
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as an output that exists.
  if (fs::exists(fs::symlink_status(target, error))) {
    const OutputError exists{OutputStep::Create, EEXIST, OutputRefusal::Exists};
    // Skipping is decided before the tests below, so an input that is its own target is skipped
    // here, not failed.
    if (policy.skipExisting) return OutputStatus(input, target, policy, exists);
    if (!IsStandardStream(input) && SameFile(input, target))
      return Status::Failed(target, "output would replace its own input");
    // Tested before force, which does not lift this refusal; status follows links, so a link to a
    // folder is refused as a folder.
    if (const auto refusal = RefusedKind(fs::status(target, error).type()))
      return OutputStatus(input, target, policy, {OutputStep::Create, EPERM, *refusal});
    if (!policy.force) return OutputStatus(input, target, policy, exists);
  }
  return {};
}

Status OpenOutput(const std::string& input, const TargetPolicy& policy, OutputFolders& folders,
                  ReplacingFile& file) {
  std::error_code error;
  if (!folders.makeFolderOf(file.targetPath(), error))
    return Status::Failed(file.targetPath(), "cannot make its folder: " + error.message());
  if (file.open()) return {};
  return OutputStatus(input, file.targetPath(), policy, file.error());
}

Status WriteOutput(Platform& platform, const std::string& input, const std::string& target,
                   const TargetPolicy& policy, OutputFolders& folders,
                   std::span<const std::uint8_t> bytes, std::optional<Publication>& publication) {
  if (IsStandardStream(target)) {
    if (!WriteOut(bytes)) return Status::Failed(OutputName(target), TakeStandardOutputFailure());
    return {};
  }
  ReplacingFile file(platform, target, ModeFor(policy));
  if (Status status = OpenOutput(input, policy, folders, file); !status.ok()) return status;
  if (!file.write(bytes)) return OutputStatus(input, target, policy, file.error());
  // The target does not have its name yet: the publication takes over the output, and its holder
  // must still sync and publish it.
  publication = Publication{file.release(), input, target, policy};
  return {};
}

}  // namespace corvane::cli
