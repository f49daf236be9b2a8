# Shared by scripts/e2e.sh and scripts/screenshot.sh (sourced, not run): a
# virtual X display of its own, optionally a window manager on it, the
# desktop program started there, screenshots and the colours in them.
#
# Needs Xvfb, xdotool, ImageMagick (import, convert) and, for --wm, openbox;
# scripts/install-deps.sh installs them all.

PROGRAM="build/bin/corvane"

xvfb_pid=""
wm_pid=""
app_pids=""
x_runtime=""

fail() { echo "$(basename "$0"): $*" >&2; exit 1; }

x_cleanup() {
  for pid in $app_pids $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pids $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  [ -z "$x_runtime" ] || rm -rf "$x_runtime"
}

# Starts Xvfb on a free display of the given size, then the window manager
# named (openbox) or none ("none"), and points the program's instance lock at
# a folder of its own, so a copy running on this machine does not get in the
# way. Cleans up on exit.
#   x_start 1024x768 openbox
x_start() {
  [ -x "$PROGRAM" ] || fail "build the program first: $PROGRAM"
  display=99
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
  done
  export DISPLAY=":$display"
  x_runtime="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$x_runtime"
  unset QT_QPA_PLATFORM
  trap x_cleanup EXIT INT TERM

  Xvfb "$DISPLAY" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  tries=0
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 50 ] || fail "Xvfb did not start"
    sleep 0.1
  done
  case "$2" in
    none) ;;
    openbox)
      command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh)"
      openbox --sm-disable >/dev/null 2>&1 &
      wm_pid=$!
      # It is up once it has claimed the screen.
      tries=0
      until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        tries=$((tries + 1)); [ $tries -lt 50 ] || fail "openbox did not start"
        sleep 0.1
      done ;;
    *) fail "unknown window manager: $2" ;;
  esac
}

# Starts the program with the given arguments; its pid goes to $app_pid.
x_program() {
  "$PROGRAM" "$@" >>"$x_runtime/program.log" 2>&1 &
  app_pid=$!
  app_pids="$app_pids $app_pid"
}

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# Waits until a window whose name matches shows, and prints its id.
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

# The number of windows of process $1 on the screen: popup menus count.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

# Saves the whole screen as FILE once the program has had time to paint.
screen_shot() {
  sleep 0.7
  import -window root "$1"
}

# The colour, as #RRGGBB, of pixel (X, Y) of a screenshot.
#   colour FILE X Y
colour() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | awk 'NR == 2 { print $3 }'
}

# The first and last coordinate of the run of pixels of one colour through
# (X, Y), across (x) or down (y).
#   run FILE X Y x|y
run() {
  if [ "$4" = x ]; then
    strip="$(identify -format %w "$1")x1+0+$3"; at=$2
  else
    strip="1x$(identify -format %h "$1")+$2+0"; at=$3
  fi
  convert "$1" -crop "$strip" +repage -depth 8 txt:- | awk -v at="$at" '
    NR > 1 { c[NR - 2] = $3 }
    END {
      lo = at; while (lo > 0 && c[lo - 1] == c[at]) lo--
      hi = at; while ((hi + 1) in c && c[hi + 1] == c[at]) hi++
      print lo, hi
    }'
}

# The first row from Y down in column X whose colour is C, or nothing.
#   first_row FILE X Y C
first_row() {
  convert "$1" -crop "1x$(($(identify -format %h "$1") - $3))+$2+$3" +repage -depth 8 txt:- |
    awk -v y="$3" -v c="$4" 'NR > 1 && $3 == c { print y + NR - 2; exit }'
}
