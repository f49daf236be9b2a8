// The options of a bench command, described once as a table: flags, texts
// and whole numbers within a range, each written to the field it names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/measure.h"

namespace corvane::bench {

struct Option {
  std::string_view name;
  bool takesValue = false;
  // Stores the value (empty for a flag); false when it is not acceptable.
  std::function<bool(std::string_view)> store;
};

Option Flag(std::string_view name, bool& field);
Option Text(std::string_view name, std::string& field);

// `field` gets the value when it is a whole number from `low` to `high`.
template <typename Integer>
Option Number(std::string_view name, int low, int high, Integer& field) {
  return {name, true, [&field, low, high](std::string_view value) {
            const std::optional<int> number = WholeNumber(value, low, high);
            if (number) field = static_cast<Integer>(*number);
            return number.has_value();
          }};
}

// False for an unknown option, a missing value or one not acceptable.
bool ParseOptions(int argc, char** argv, const std::vector<Option>& options);

}  // namespace corvane::bench
