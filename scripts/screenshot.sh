#!/bin/sh
# Starts the desktop program on a virtual X display and saves a screenshot of
# the whole screen, to see what a person would see.
#
#   scripts/screenshot.sh [--wm=openbox|none] [OUTPUT.png] [SCENE]
#
# --wm=openbox (the default) runs under the openbox window manager, which
# maximizes the frame and draws its title bar; --wm=none on the bare display.
# SCENE is one of
#   main     the program right after start-up (default)
#   cleared  after a click has taken the cover sheet away
#   factor   the compression factor dialog, opened from the menu
#   about    the About box
#   second   a second start while the first runs
#   windows  three fingerprints named on the command line, cascaded
# The program must be built (build/bin/corvane).
set -eu

cd "$(dirname "$0")/.."
WM=openbox
case "${1:-}" in
  --wm=*) WM="${1#--wm=}"; shift ;;
esac
OUTPUT="${1:-build/screenshot.png}"
SCENE="${2:-main}"
. scripts/x_session.sh
x_start 1024x768 "$WM"

prints=""
if [ "$SCENE" = windows ]; then
  for name in fvc2004_db1_101_2 fvc2002_db3_101_2 neurotech_uareu_012_3_1; do
    prints="$prints $PWD/tests/data/fingerprints/$name.bmp"
  done
fi
# shellcheck disable=SC2086
x_program $prints
window="$(wait_window '^Corvane Compression$')" || fail "the program showed no window"
sleep 1

# Without a window manager nobody hands out the keyboard focus.
keys() { xdotool windowfocus --sync "$window" key --delay 300 "$@"; }
case "$SCENE" in
  main) ;;
  cleared) xdotool mousemove 400 300 click 1 ;;
  factor) keys alt+f Right Return ;;
  about) keys alt+h Return ;;
  second) x_program ;;
  windows) xdotool mousemove 800 600 click 1; keys alt+w Return ;;
  *) fail "unknown scene: $SCENE" ;;
esac
sleep 1

mkdir -p "$(dirname "$OUTPUT")"
screen_shot "$OUTPUT"
echo "saved $OUTPUT"
