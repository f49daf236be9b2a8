#!/bin/sh
# Starts the desktop program on a virtual X display and saves a screenshot of
# the whole screen, to see what a person would see.
#
#   scripts/screenshot.sh [OUTPUT.png] [SCENE]
#
# SCENE is one of
#   main     the program right after start-up (default)
#   cleared  after a click has taken the cover sheet away
#   factor   the compression factor dialog, opened from the menu
#   about    the About box
#   second   a second start while the first runs
# Needs Xvfb, xdotool and ImageMagick's import; the program must be built
# (build/bin/corvane).
set -eu

cd "$(dirname "$0")/.."
OUTPUT="${1:-build/screenshot.png}"
SCENE="${2:-main}"
PROGRAM="build/bin/corvane"
[ -x "$PROGRAM" ] || { echo "build the program first: $PROGRAM" >&2; exit 1; }

# A display number nobody uses.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
export DISPLAY=":$display"

# The program's single-instance lock goes to a folder of its own, so a copy
# that already runs on this machine does not get in the way.
runtime="$(mktemp -d)"
export XDG_RUNTIME_DIR="$runtime"
unset QT_QPA_PLATFORM

xvfb_pid=""
app_pid=""
second_pid=""
cleanup() {
  for pid in $second_pid $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $second_pid $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  tries=$((tries + 1)); [ $tries -lt 50 ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done

"$PROGRAM" >/dev/null 2>&1 &
app_pid=$!
window="$(timeout 10 xdotool search --sync --onlyvisible --name '^Corvane Compression$' | head -n 1)"
[ -n "$window" ] || { echo "the program showed no window" >&2; exit 1; }
sleep 1

case "$SCENE" in
  main) ;;
  cleared)
    xdotool mousemove 400 300 click 1 ;;
  factor)
    # Without a window manager nobody hands out the keyboard focus.
    xdotool windowfocus --sync "$window" key alt+f Right Return ;;
  about)
    xdotool windowfocus --sync "$window" key alt+h Return ;;
  second)
    "$PROGRAM" >/dev/null 2>&1 &
    second_pid=$! ;;
  *)
    echo "unknown scene: $SCENE" >&2; exit 2 ;;
esac
sleep 1

mkdir -p "$(dirname "$OUTPUT")"
import -window root "$OUTPUT"
echo "saved $OUTPUT"
