// corvane-bench: the stage benchmarks (Google Benchmark's options apply), or
// `corvane-bench compare ...`, the side-by-side run against other codecs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/compare.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "compare") == 0) return corvane::bench::RunCompare(argc - 1, argv + 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
