#!/bin/sh
# Runs every fuzz target of the fuzz preset at once for SECONDS (default 60)
# under AddressSanitizer and UndefinedBehaviorSanitizer, each growing a
# scratch copy of its committed corpus. Any finding fails the run; its input
# is kept in build-fuzz/fuzzing/<target>/findings/ and must become a file in
# tests/data/bad or fuzz/regressions/<target> with the fix (fuzz/README.md).
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets="decompress_fuzzer compressed_file_fuzzer bitmap_fuzzer huffman_fuzzer roundtrip_fuzzer"
work=build-fuzz/fuzzing

pids=""
for target in $targets; do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  build-fuzz/bin/$target -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
    -artifact_prefix="$work/$target/findings/" \
    "$work/$target/corpus" "fuzz/corpus/$target" > "$work/$target/log" 2>&1 &
  pids="$pids $!"
done

status=0
set -- $pids
for target in $targets; do
  if ! wait "$1"; then status=1; fi
  shift
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/$target/log")
  if [ -n "$(ls -A "$work/$target/findings")" ]; then
    status=1
    echo "$target: FINDING, see $work/$target/log and $work/$target/findings/"
  else
    echo "$target: ${runs:-?} runs, no finding"
  fi
done
exit $status
