# Shell helpers for the command-line cases; every case runs with these and
# with $CLI (the tool) and $DATA (tests/data) set, in an empty folder.
PRINTS=$DATA/fingerprints

# The shared fingerprints, copied into folder $1.
copy_prints() {
  mkdir -p "$1" && cp "$PRINTS"/*.bmp "$1"/
}

# Runs the tool and prints its exit status after whatever it printed.
run() {
  "$CLI" "$@"
  echo "exit $?"
}

# Wall times and memory figures change from run to run.
steady() {
  sed -E -e 's/[0-9]+\.[0-9]+ s(;|$)/T s\1/' -e 's/[0-9]+\.[0-9]+ ms$/T ms/' \
    -e 's/peak memory [0-9.]+ MiB/peak memory M MiB/'
}

# FNV-1a-64 of each file, as the golden list holds it: "path hash".
fnv1a() {
  python3 - "$@" <<'PY'
import sys
for path in sys.argv[1:]:
    h = 0xcbf29ce484222325
    for byte in open(path, "rb").read():
        h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    print(path, format(h, "x"))
PY
}

# make_bitmaps "OUT WIDTH HEIGHT BITS [PATTERN] [header-only]"...: see make_bitmap.py.
make_bitmaps() {
  python3 "$(dirname "$HELPERS")/make_bitmap.py" "$@"
}

# Files in the folders given (or here), hidden ones included, one per line.
listing() {
  [ $# -gt 0 ] || set -- .
  find "$@" -type f | sort
}
