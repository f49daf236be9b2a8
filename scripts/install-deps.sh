#!/bin/sh
# Installs every Debian package that building and testing need.
# Works as root, or through sudo as a normal user.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libhwy-dev libturbojpeg0-dev libopenjp2-7-dev
  clang libclang-rt-14-dev
  python3 python3-dev pybind11-dev python3-numpy python3-pytest
  python3-dask python3-distributed python3-fsspec python3-pil python3-imageio
  python3-setuptools python3-wheel python3-pip python3-venv
  xvfb xauth xdotool imagemagick x11-utils openbox desktop-file-utils
  valgrind linux-perf
  help2man bash-completion
"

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
