// Naming the outputs of a batch: -o for a single input, else the input's name
// with its extension replaced (upper case, as the desktop program's extension
// test wants it), beside the input or under --out-dir.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::cli {

inline constexpr std::string_view kCompressedExtension = ".WAV";
inline constexpr std::string_view kBitmapExtension = ".BMP";

struct OutputNaming {
  std::optional<std::string> output;  // -o
  std::optional<std::string> outDir;  // --out-dir
  std::string_view extension;
};

// `relative` is where the input lies under the folder it was found in, or
// its file name when it was named itself. Standard input goes to standard
// output unless -o says otherwise.
std::string OutputPathFor(const std::string& input, const std::string& relative,
                          const OutputNaming& naming);

}  // namespace corvane::cli
