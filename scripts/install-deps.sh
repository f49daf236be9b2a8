#!/bin/sh
# Installs every Debian package that building and testing need; with --web,
# those of the WebAssembly build and its browser tests instead.
# Works as root, or through sudo as a normal user.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libhwy-dev libturbojpeg0-dev libopenjp2-7-dev libjpeg-turbo-progs
  clang libclang-rt-14-dev
  python3 python3-dev pybind11-dev python3-numpy python3-pytest
  python3-dask python3-distributed python3-fsspec python3-pil python3-imageio
  python3-setuptools python3-wheel python3-pip python3-venv
  xvfb xauth xdotool imagemagick x11-utils openbox desktop-file-utils
  valgrind linux-perf
  help2man bash-completion
"

# emscripten brings Node.js; npm fetches the test driver. A Node.js that
# carries its own npm conflicts with Debian's npm package, so that is asked
# for only where no npm is found.
if [ "${1:-}" = "--web" ]; then
  PACKAGES="emscripten chromium python3"
  command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
fi

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

# Nothing to do when everything is there already (a second `make test`).
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $PACKAGES
