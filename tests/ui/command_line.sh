#!/bin/sh
# The desktop program's command line where it ends before any window opens:
# --help and --version print and succeed, an unknown option fails with 2.
#
#   command_line.sh PROGRAM
set -eu
program="$1"
fail() { echo "command_line: $*" >&2; exit 1; }

out="$("$program" --help)" || fail "--help failed"
case "$out" in "usage: corvane [FILE]..."*) ;; *) fail "--help printed: $out" ;; esac

[ "$("$program" --version)" = "Corvane version 0.1" ] || fail "--version"

status=0
err="$("$program" --frobnicate 2>&1 >/dev/null)" || status=$?
[ "$status" -eq 2 ] || fail "an unknown option ended with $status"
[ "$err" = "corvane: unknown option '--frobnicate'
Try 'corvane --help'." ] || fail "an unknown option printed: $err"
echo "command_line: ok"
