/*
 * Collects the members of an object as finished text in body_: the typed setters turn their value
 * into JSON and end in raw, which adds the comma, the escaped name and the colon. Strings go
 * through JsonString, which walks them one UTF-8 sequence at a time. Names are not compared, so
 * one given twice appears twice.
 */
#include "cli/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane::cli {
namespace {

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0.
std::size_t Utf8Length(std::string_view s) {
  // `s` must not be empty, since s[0] is read unchecked; JsonString's loop sees to that.
  const auto lead = static_cast<unsigned char>(s[0]);
  // Bytes 80 to C1 lead nothing: they are continuation bytes, or could only begin overlong forms.
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  const auto second = static_cast<unsigned char>(s.size() > 1 ? s[1] : 0);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;  // overlong forms, surrogates, beyond U+10FFFF
  return length;
}

void AppendEscaped(char c, std::string& out) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
    out += code;
  } else {
    out += c;
  }
}

}  // namespace

std::string JsonString(std::string_view value) {
  std::string out = "\"";
  while (!value.empty()) {
    const std::size_t length = Utf8Length(value);
    if (length == 0) {
      out += "\\ufffd";
      value.remove_prefix(1);
    } else if (length == 1) {
      AppendEscaped(value[0], out);
      value.remove_prefix(1);
    } else {
      out += value.substr(0, length);
      value.remove_prefix(length);
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::raw(std::string_view name, std::string_view json) {
  if (!body_.empty()) body_ += ",";
  body_ += JsonString(name) + ":";
  body_ += json;
  return *this;
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
  return raw(name, JsonString(value));
}

JsonObject& JsonObject::number(std::string_view name, double value) {
  if (!std::isfinite(value)) return null(name);
  char digits[32];
  // A double in its shortest form needs at most 24 characters, so 32 suffice and the error code is
  // not looked at.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;  // shortest exact
  return raw(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

JsonObject& JsonObject::boolean(std::string_view name, bool value) {
  return raw(name, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view name) { return raw(name, "null"); }

}  // namespace corvane::cli
