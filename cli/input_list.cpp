#include "cli/input_list.h"

#include <algorithm>
#include <filesystem>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) {
  std::error_code error;
  return path != "-" && fs::is_directory(path, error);
}

void AddFolder(const std::string& folder, const KindFilter& wanted,
               std::vector<InputEntry>& entries) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  if (error) {
    entries.push_back({folder, folder, Status::Failed(folder, "cannot be read")});
    return;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (!wanted(KindOfFile(file.string()))) continue;
    entries.push_back({file.string(), file.lexically_relative(folder).string(), {}});
  }
}

}  // namespace

std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& inputs, bool recursive,
                                     const KindFilter& wanted) {
  std::vector<InputEntry> entries;
  for (const std::string& input : inputs) {
    if (!IsFolder(input)) {
      entries.push_back({input, fs::path(input).filename().string(), {}});
    } else if (recursive) {
      AddFolder(input, wanted, entries);
    } else {
      entries.push_back({input, input, Status::Failed(input, "is a folder (use --recursive)")});
    }
  }
  return entries;
}

}  // namespace corvane::cli
