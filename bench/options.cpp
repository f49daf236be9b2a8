/*
 * Builds option entries whose `store` writes through a captured reference, so the fields must
 * outlive the table, and matches argv against them.
 */
#include "bench/options.h"

#include <algorithm>

namespace corvane::bench {

Option Flag(std::string_view name, bool& field) {
  return {name, false, [&field](std::string_view) { return field = true; }};
}

Option Text(std::string_view name, std::string& field) {
  return {name, true, [&field](std::string_view value) {
            field = value;
            return true;
          }};
}

bool ParseOptions(int argc, char** argv, const std::vector<Option>& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view given = argv[i];
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return o.name == given; });
    if (option == options.end()) return false;
    if (option->takesValue && i + 1 >= argc) return false;
    // `++i` steps past the value, so even `--json` right after `--folder` is stored as the folder.
    if (!option->store(option->takesValue ? argv[++i] : "")) return false;
  }
  return true;
}

}  // namespace corvane::bench
