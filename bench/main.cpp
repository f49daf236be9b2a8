// corvane-bench: the stage benchmarks (Google Benchmark's options apply),
// `corvane-bench compare ...`, the side-by-side run against other codecs, or
// `corvane-bench prints ...`, each shared print against libjpeg-turbo,
// `corvane-bench programs ...`, corvane-cli against cjpeg and djpeg, or
// `corvane-bench mosaic FILE`, which writes the fingerprint mosaic as a
// bitmap for measuring other tools on the same image.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/compare.h"
#include "bench/prints.h"
#include "bench/programs.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "compare") == 0) return corvane::bench::RunCompare(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "programs") == 0) return corvane::bench::RunPrograms(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "prints") == 0) return corvane::bench::RunPrints(argc - 1, argv + 1);
  if (argc == 3 && std::strcmp(argv[1], "mosaic") == 0) return corvane::bench::WriteMosaic(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
