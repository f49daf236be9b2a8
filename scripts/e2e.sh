#!/bin/sh
# Runs the desktop program on a virtual X display and does what a person
# does: clicks the cover sheet away, opens a fingerprint named in lower case,
# saves it compressed, opens the compressed file, zooms and scrolls it,
# cascades and tiles the two windows, goes from one to the other with
# Ctrl+F6, opens a window's system menu with Alt+-, closes a window with
# Ctrl+F4, saves the other as a bitmap, exits, and starts again with a file
# on the command line. A screenshot is saved after every step, and the files
# written and what the screen shows are checked.
#
#   scripts/e2e.sh [--wm=openbox|none] [OUTPUT_FOLDER]    (default build/e2e)
#
# --wm=openbox runs under the openbox window manager, as a person's desktop
# does, and checks there that the frame opens maximized; --wm=none runs on
# the bare display, where nobody maximizes the frame or hands out the focus.
# Without --wm it runs both, into OUTPUT_FOLDER/openbox and OUTPUT_FOLDER/bare.
# The program must be built (build/bin/corvane).
set -eu

cd "$(dirname "$0")/.."
WM=""
case "${1:-}" in
  --wm=*) WM="${1#--wm=}"; shift ;;
esac
OUTPUT="${1:-build/e2e}"
if [ -z "$WM" ]; then
  sh "$0" --wm=openbox "$OUTPUT/openbox"
  sh "$0" --wm=none "$OUTPUT/bare"
  exit 0
fi

. scripts/x_session.sh
FINGERPRINT="tests/data/fingerprints/fvc2002_db3_101_2.bmp"  # 300 x 300
mkdir -p "$OUTPUT"
OUTPUT="$(cd "$OUTPUT" && pwd)"
work="$(mktemp -d)"
x_start 1024x768 "$WM"
trap 'x_cleanup; rm -rf "$work"' EXIT INT TERM

step=0
shot() {
  step=$((step + 1))
  last="$OUTPUT/$(printf %02d $step)-$1.png"
  screen_shot "$last"
  echo "saved $last"
}

# Keys for the frame; without a window manager it is given the focus first.
keys() { xdotool windowfocus --sync "$frame" key --delay 60 "$@"; }

# Opens a menu of the frame by its mnemonic and presses a key in it.
menu() {
  keys "alt+$1"
  sleep 0.3
  xdotool key "$2"
}
file_menu() { menu f "$1"; }

# Types a path into the file dialog, takes a screenshot of it, and confirms.
# A completion list may take the first Return.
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

at() { colour "$last" "$1" "$2"; }
is() { [ "$(at "$1" "$2")" = "$3" ]; }

cp "$FINGERPRINT" "$work/print.bmp"
x_program
frame="$(wait_window '^Corvane Compression$')" || fail "the program showed no window"
shot started
if [ "$WM" = openbox ]; then
  xprop -id "$frame" _NET_WM_STATE | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ' ||
    fail "the frame did not open maximized"
  [ "$(xwininfo -id "$frame" | awk '/Width:/ { print $2 }')" = "$(xdotool getdisplaygeometry | cut -d' ' -f1)" ] ||
    fail "the maximized frame is not as wide as the screen"
fi
eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { print "fx=" $4 } /Absolute upper-left Y/ { print "fy=" $4 }
                                      /Width:/ { print "fw=" $2 } /Height:/ { print "fh=" $2 }')"
cx=$((fx + fw / 2)); cy=$((fy + fh / 2))
is $cx $cy "#C0C0C0" || fail "the cover sheet does not cover the MDI area"

# The cover sheet goes with a click on it; the empty MDI area shows where it
# lies and in what colour.
xdotool mousemove $cx $cy click 1
shot cover-gone
background="$(at $cx $cy)"
[ "$background" != "#C0C0C0" ] || fail "the cover sheet is still there"
read -r x0 x1 <<EOF
$(run "$last" $cx $cy x)
EOF
read -r y0 y1 <<EOF
$(run "$last" $cx $cy y)
EOF
echo "MDI area ($x0, $y0) to ($x1, $y1), background $background"

file_menu o
answer_dialog Open "$work/print.bmp" open-dialog
shot bitmap-open

file_menu a
answer_dialog "Save As" "$work/print.wav" save-as-wav-dialog
shot compressed
[ -f "$work/print.wav" ] || fail "print.wav was not written"
[ "$(od -An -tx1 -N2 "$work/print.wav" | tr -d ' ')" = "a0ff" ] || fail "print.wav is not compressed"

file_menu o
answer_dialog Open "$work/print.wav" open-wav-dialog
shot decompressed-open
# Both windows lie at the top-left; the active one's title bar, three rows
# down (above its text), has the colour only active title bars have.
active="$(at $((x0 + 60)) $((y0 + 3)))"
read -r title_left _ <<EOF
$(run "$last" $((x0 + 60)) $((y0 + 3)) x)
EOF

# Enlarged, the picture is larger than its window: a page right, two down;
# then back to actual size.
keys ctrl+equal
shot zoomed
keys End Next Next
shot scrolled
keys ctrl+0
shot actual-size

# Cascade: each window keeps its picture's size, so the area's far corners
# stay empty and its middle shows a picture; the active window lies a step
# down and to the right of the other.
menu w Return  # the first item, Cascade; its C is also Close all's
shot cascaded
is $((x0 + 6)) $((y1 - 6)) "$background" && is $((x1 - 6)) $((y0 + 6)) "$background" ||
  fail "Cascade did not leave the windows their size"
! is $((x0 + 150)) $((y0 + 150)) "$background" || fail "Cascade shrank the windows"
row="$(first_row "$last" $((x0 + 80)) $y0 "$active")"
[ -n "$row" ] && [ $((row - y0 - 3)) -ge 10 ] && [ $((row - y0 - 3)) -le 60 ] ||
  fail "Cascade did not step the active window down"
read -r moved_left _ <<EOF
$(run "$last" $((x0 + 80)) "$row" x)
EOF
[ $((moved_left - title_left)) -ge 5 ] && [ $((moved_left - title_left)) -le 60 ] ||
  fail "Cascade did not step the active window to the right"

# Tile: the two windows fill the area side by side.
menu w t
shot tiled
for point in "$((x0 + 6)) $((y0 + 6))" "$((x1 - 6)) $((y1 - 6))" "$((x0 + 6)) $((y1 - 6))" \
             "$((x1 - 6)) $((y0 + 6))" "$cx $cy"; do
  # shellcheck disable=SC2086
  ! is $point "$background" || fail "Tile left the MDI area empty at $point"
done
# One half holds the active window, the other the bitmap's.
left="$x0"; right="$(((x0 + x1) / 2))"
if is $((left + 60)) $((y0 + 3)) "$active"; then current=$left; other=$right; else current=$right; other=$left; fi
is $((current + 60)) $((y0 + 3)) "$active" && ! is $((other + 60)) $((y0 + 3)) "$active" ||
  fail "after Tile no one window is active"

keys ctrl+F6
shot next-window
is $((other + 60)) $((y0 + 3)) "$active" && ! is $((current + 60)) $((y0 + 3)) "$active" ||
  fail "Ctrl+F6 did not activate the other window"

before="$(windows_of "$app_pid")"
keys alt+minus
shot system-menu
[ "$(windows_of "$app_pid")" -gt "$before" ] || fail "Alt+- did not open the system menu"
xdotool key Escape

# Ctrl+F4 closes the bitmap's window, now active; the other stays.
keys ctrl+F4
shot closed
is $((other + 150)) $((y0 + 150)) "$background" || fail "Ctrl+F4 did not close the active window"
! is $((current + 150)) $((y0 + 150)) "$background" || fail "Ctrl+F4 closed the other window too"

file_menu a
answer_dialog "Save As" "$work/AGAIN.BMP" save-as-bmp-dialog
shot saved-bitmap
[ -f "$work/AGAIN.BMP" ] || fail "AGAIN.BMP was not written"
size="$(stat -c %s "$work/AGAIN.BMP")"
[ "$size" -eq $((1078 + 300 * 300)) ] || fail "AGAIN.BMP has $size bytes"

file_menu x
tries=0
while kill -0 "$app_pid" 2>/dev/null; do
  tries=$((tries + 1)); [ $tries -lt 50 ] || fail "Exit did not end the program"
  sleep 0.1
done
wait "$app_pid" || fail "the program ended with an error"

# A file named on the command line opens above the cover sheet.
x_program "$work/AGAIN.BMP"
frame="$(wait_window '^Corvane Compression$')" || fail "the program showed no window"
sleep 1
shot command-line
! is $((x0 + 150)) $((y0 + 150)) "#C0C0C0" || fail "the file named on the command line did not open"
is $((x1 - 6)) $((y1 - 6)) "#C0C0C0" || fail "the cover sheet went when a file opened"
file_menu x

echo "e2e ($WM): all steps done; print.wav $(stat -c %s "$work/print.wav") bytes, AGAIN.BMP $size bytes"
