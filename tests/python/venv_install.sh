#!/bin/sh
# The package as a user installs it: a fresh virtual environment on Debian's
# Python, `pip install` of this source tree into it, then every Python test
# run from outside the tree against that install (and the console entry).
#
#   tests/python/venv_install.sh [PYTHON]     (default /usr/bin/python3)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
python=${1:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$root"

cd "$work"
"$work/venv/bin/python" - "$work/venv" <<'EOF'
import sys
from pathlib import Path
import corvane
assert Path(corvane.__file__).resolve().is_relative_to(Path(sys.argv[1]).resolve()), corvane.__file__
print(f"corvane {corvane.__version__} from {corvane.__file__}")
EOF
"$work/venv/bin/corvane-batch" --help >/dev/null

[ -x "$root/build/bin/corvane-cli" ] && export CORVANE_CLI="$root/build/bin/corvane-cli"
CORVANE_FINGERPRINTS="$root/tests/data/fingerprints" PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python"
