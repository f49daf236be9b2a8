// The subcommands; each returns the exit status: 0 all done, 1 some input
// failed.
#pragma once

#include "cli/options.h"

namespace corvane::cli {

int RunCompress(const Options& options);
int RunDecompress(const Options& options);
int RunInfo(const Options& options);
int RunCompare(const Options& options);

}  // namespace corvane::cli
