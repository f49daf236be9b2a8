// One JSON object on one line, for scripts. Field names are given by the
// caller; texts are escaped, bytes that are not UTF-8 become U+FFFD, and
// numbers that are not finite become null.
#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>

namespace corvane::cli {

class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  template <std::integral T>
  JsonObject& integer(std::string_view key, T value) {
    return raw(key, std::to_string(value));
  }
  JsonObject& number(std::string_view key, double value);
  template <std::integral T>
  JsonObject& integers(std::string_view key, std::span<const T> values) {
    std::string list = "[";
    for (const T value : values) list += (list.size() > 1 ? "," : "") + std::to_string(value);
    return raw(key, list + "]");
  }
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);

  // The object, "{...}".
  std::string str() const { return "{" + body_ + "}"; }

 private:
  JsonObject& raw(std::string_view key, std::string_view json);
  std::string body_;
};

// `value` as a JSON string, quotes included.
std::string JsonString(std::string_view value);

}  // namespace corvane::cli
