/*
 * Picks the first rule that applies: an explicit output, then standard output for standard input,
 * then a path built from the input's.
 */
#include "cli/output_name.h"

#include <filesystem>

namespace corvane::cli {

std::string OutputPathFor(const std::string& input, const std::string& relative,
                          const OutputNaming& naming) {
  namespace fs = std::filesystem;
  if (naming.output) return *naming.output;
  if (input == "-") return "-";
  fs::path path = naming.outDir ? fs::path(*naming.outDir) / relative : fs::path(input);
  // Replaces only the last extension: scan.old.bmp becomes scan.old.WAV.
  path.replace_extension(naming.extension);
  return path.string();
}

}  // namespace corvane::cli
