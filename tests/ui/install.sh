#!/bin/sh
# What installing the build puts where desktops look: the program, a valid
# desktop entry that starts it with the files it is given, and its icon at
# the sizes of the icon theme.
#
#   install.sh BUILD_FOLDER
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/corvane" ] || fail "no program"
entry="$prefix/share/applications/corvane.desktop"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=corvane %F' "$entry" || fail "the entry does not pass files"
grep -qx 'Icon=corvane' "$entry" || fail "the entry names another icon"
for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/corvane.png"
  [ -f "$icon" ] || fail "no $size pixel icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon has the wrong size"
done
echo "install: ok"
