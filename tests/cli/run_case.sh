#!/bin/sh
# Runs one command-line case and compares what it printed with the expected
# files beside it:
#   CASE.sh               the case, run by sh in an empty scratch folder
#   CASE.sh.stdout.exact  its standard output
#   CASE.sh.stderr.exact  its standard error
#   CASE.sh.exit          its exit status
# After a deliberate change of the tool's output, rewrite the expectations
# with  CORVANE_UPDATE_CLI_EXPECTED=1 ctest --preset default -R cli_
# and review the diff before committing it. A case that cannot run here (it
# needs a power the user lacks) says why on stderr and exits 77: it is
# skipped, and nothing is compared.
#
# Usage: run_case.sh CLI TEST_DATA CASE.sh [FILE_SYSTEM_QUIRKS_LIBRARY]
set -u
cli=$1
data=$2
case_file=$3
quirks=${4:-}
here=$(cd "$(dirname "$case_file")" && pwd)
name=$(basename "$case_file")

# The case works in $scratch/work; what it prints is kept beside it.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-cli-case.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work" && cd "$scratch/work" || exit 1

CLI=$cli DATA=$data HELPERS=$here/helpers.sh QUIRKS=$quirks \
  sh -c '. "$HELPERS" && . "$1"' case "$here/$name" >"$scratch/stdout" 2>"$scratch/stderr"
code=$?
if [ $code -eq 77 ]; then
  cat "$scratch/stderr"
  exit 77
fi
echo $code >"$scratch/exit"

status=0
for part in stdout stderr exit; do
  expected=$here/$name.$part
  [ "$part" = exit ] || expected=$expected.exact
  if [ -n "${CORVANE_UPDATE_CLI_EXPECTED:-}" ]; then
    cp "$scratch/$part" "$expected"
  elif [ ! -f "$expected" ]; then
    echo "$name: missing $expected (set CORVANE_UPDATE_CLI_EXPECTED=1 to write it)"
    status=1
  elif ! diff -u "$expected" "$scratch/$part"; then
    echo "$name: $part differs from $expected"
    status=1
  fi
done
exit $status
