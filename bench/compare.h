// `corvane-bench compare`: the same image coded in memory by our codec and
// by the codecs users would otherwise pick, at matched size.
#pragma once

namespace corvane::bench {

// argv[0] is "compare". Returns the process exit status.
int RunCompare(int argc, char** argv);

// Writes the fingerprint mosaic to `path` as an 8-bit gray bitmap.
int WriteMosaic(const char* path);

}  // namespace corvane::bench
