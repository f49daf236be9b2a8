#!/bin/sh
# Runs the desktop program on a virtual X display and does what a person
# does: clicks the cover sheet away, opens a fingerprint, saves it
# compressed, opens the compressed file, scrolls it and saves it as a bitmap
# again. A screenshot is saved after every step, and the files written are
# checked.
#
#   scripts/e2e.sh [OUTPUT_FOLDER]    (default build/e2e)
#
# Needs Xvfb, xdotool and ImageMagick's import; the program must be built
# (build/bin/corvane). There is no window manager: keyboard focus is handed
# to each window by xdotool.
set -eu

cd "$(dirname "$0")/.."
OUTPUT="${1:-build/e2e}"
PROGRAM="build/bin/corvane"
FINGERPRINT="tests/data/fingerprints/fvc2004_db1_101_2.bmp"  # 640 x 480
[ -x "$PROGRAM" ] || { echo "build the program first: $PROGRAM" >&2; exit 1; }
mkdir -p "$OUTPUT"
OUTPUT="$(cd "$OUTPUT" && pwd)"

display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
export DISPLAY=":$display"

# The instance lock and the files go to folders of their own.
runtime="$(mktemp -d)"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$runtime"
unset QT_QPA_PLATFORM

xvfb_pid=""
app_pid=""
cleanup() {
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$runtime" "$work"
}
trap cleanup EXIT INT TERM

fail() { echo "e2e: $*" >&2; exit 1; }

shot() {
  sleep 0.7
  import -window root "$OUTPUT/$1.png"
  echo "saved $OUTPUT/$1.png"
}

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# Waits until a window named by the pattern shows, and prints its id.
wait_window() {
  tries=0
  while :; do
    id="$(visible "$1")"
    [ -n "$id" ] && { echo "$id"; return 0; }
    tries=$((tries + 1)); [ $tries -lt 50 ] || return 1
    sleep 0.1
  done
}

gone() {
  tries=0
  while [ -n "$(visible "$1")" ]; do
    tries=$((tries + 1)); [ $tries -lt 30 ] || return 1
    sleep 0.1
  done
}

# Picks a command from the File menu by its mnemonic.
file_menu() {
  xdotool windowfocus --sync "$frame" key alt+f
  sleep 0.3
  xdotool key "$1"
}

# Types a path into the open file dialog, takes a screenshot of it, and
# confirms. A completion list may take the first Return.
answer_dialog() {
  title="$1"; path="$2"; name="$3"
  dialog="$(wait_window "^$title\$")" || fail "no $title dialog"
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 20 "$path"
  shot "$name"
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$dialog" key Return 2>/dev/null || true
    gone "^$title\$" && return 0
  done
  fail "the $title dialog did not take $path"
}

Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  tries=$((tries + 1)); [ $tries -lt 50 ] || fail "Xvfb did not start"
  sleep 0.1
done

cp "$FINGERPRINT" "$work/PRINT.BMP"

"$PROGRAM" >"$work/program.log" 2>&1 &
app_pid=$!
frame="$(wait_window '^Corvane Compression$')" || fail "the program showed no window"
shot 01-started

# The cover sheet goes with a click on it.
xdotool mousemove 300 300 click 1
shot 02-cover-gone

file_menu o
answer_dialog Open "$work/PRINT.BMP" 03-open-dialog
shot 04-bitmap-open

file_menu a
answer_dialog "Save As" "$work/PRINT.WAV" 05-save-as-wav-dialog
shot 06-compressed
[ -f "$work/PRINT.WAV" ] || fail "PRINT.WAV was not written"
[ "$(od -An -tx1 -N2 "$work/PRINT.WAV" | tr -d ' ')" = "a0ff" ] || fail "PRINT.WAV is not compressed"

file_menu o
answer_dialog Open "$work/PRINT.WAV" 07-open-wav-dialog
shot 08-decompressed-open

# Scroll the decompressed picture: a page right, then two pages down.
xdotool windowfocus --sync "$frame" key End Next Next
shot 09-scrolled

file_menu a
answer_dialog "Save As" "$work/AGAIN.BMP" 10-save-as-bmp-dialog
shot 11-saved-bitmap
[ -f "$work/AGAIN.BMP" ] || fail "AGAIN.BMP was not written"
size="$(stat -c %s "$work/AGAIN.BMP")"
[ "$size" -eq $((1078 + 640 * 480)) ] || fail "AGAIN.BMP has $size bytes"

file_menu x
tries=0
while kill -0 "$app_pid" 2>/dev/null; do
  tries=$((tries + 1)); [ $tries -lt 50 ] || fail "Exit did not end the program"
  sleep 0.1
done
wait "$app_pid" || fail "the program ended with an error"
app_pid=""
echo "e2e: all steps done; PRINT.WAV $(stat -c %s "$work/PRINT.WAV") bytes, AGAIN.BMP $size bytes"
