/*
 * Turns the named inputs into one list of entries, in the order given. A name that is no folder is
 * passed on unchecked, even if nothing exists there, while a folder is walked by AddFolder or
 * refused when recursion is off. Failures travel as entries with `problem` filled in, so one bad
 * folder does not stop the rest. AddFolder gathers and sorts the paths before Selected looks at
 * them.
 */
#include "cli/input_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) {
  std::error_code error;
  return path != "-" && fs::is_directory(path, error);
}

bool IsHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

bool HasExtension(const fs::path& path, std::string_view wanted) {
  const std::string extension = path.extension().string();
  return std::equal(extension.begin(), extension.end(), wanted.begin(), wanted.end(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool Selected(const fs::path& file, const InputSelection& select) {
  // A matching extension settles it without KindOfFile having to read the file.
  for (const std::string_view extension : select.extensions)
    if (HasExtension(file, extension)) return true;
  return select.wanted(KindOfFile(file.string()));
}

void AddFolder(const std::string& folder, const InputSelection& select,
               std::vector<InputEntry>& entries) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // Without stopping the descent, visible files inside a hidden folder would still be taken.
    if (IsHidden(it->path())) {
      if (it->is_directory(typeError)) it.disable_recursion_pending();
    } else if (it->is_regular_file(typeError)) {
      files.push_back(it->path());
    }
  }
  // A walk that breaks off part way drops what it found: the folder gives one failed entry, not a
  // partial batch.
  if (error) {
    entries.push_back({folder, folder, Status::Failed(folder, "cannot be read: " + error.message())});
    return;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (!Selected(file, select)) continue;
    // For folder `in`, the file in/a/b.bmp gets a/b.bmp as its relative path.
    entries.push_back({file.string(), file.lexically_relative(folder).string(), {}});
  }
}

}  // namespace

std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& inputs, bool recursive,
                                     const InputSelection& select) {
  std::vector<InputEntry> entries;
  for (const std::string& input : inputs) {
    if (!IsFolder(input)) {
      entries.push_back({input, fs::path(input).filename().string(), {}});
    } else if (recursive) {
      AddFolder(input, select, entries);
    } else {
      entries.push_back({input, input, Status::Failed(input, "is a folder (use --recursive)")});
    }
  }
  return entries;
}

}  // namespace corvane::cli
