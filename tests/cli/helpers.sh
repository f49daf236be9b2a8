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

# Ends the case as skipped (CTest counts it so), saying why.
skip_case() {
  echo "skipped: $*" >&2
  exit 77
}

# A SIDE x SIDE 8-bit gray bitmap $1 tiled from a shared fingerprint.
mosaic() {
  python3 - "$PRINTS/fvc2002_db1_101_1.bmp" "$1" "$2" <<'PY'
import struct, sys
source, out, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(source, "rb").read()
offset = struct.unpack_from("<I", raw, 10)[0]
width, height = struct.unpack_from("<ii", raw, 18)
stride = (width + 3) & ~3
rows = [raw[offset + r * stride:offset + r * stride + width] for r in range(height)]
pad = b"\0" * (-side % 4)
body = b"".join((rows[y % height] * (side // width + 1))[:side] + pad for y in range(side))
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
with open(out, "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 1078 + len(body), 0, 0, 1078))
    f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 0, len(body), 0, 0, 256, 0))
    f.write(palette + body)
PY
}

# Hidden files in the folders given that exist (or here): temporaries left
# behind.
leftovers() {
  [ $# -gt 0 ] || set -- .
  for folder in "$@"; do [ ! -d "$folder" ] || find "$folder" -name '.*' -type f; done | sort
}

# run_quirky "QUIRKS" ARGS...: the tool on a file system with the quirks of
# file_system_quirks.c given as VAR=VALUE words ("" for none).
run_quirky() {
  quirks=$1
  shift
  # shellcheck disable=SC2086
  env $quirks LD_PRELOAD="$QUIRKS" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$CLI" "$@"
}

# during ACTION WHEN "QUIRKS" ARGS...: runs the tool as run_quirky does and,
# WHEN being "write" (once it has an output open in this folder, named or
# not) or a number of seconds (a random moment up to then), does ACTION:
# "kill:SIGNAL" sends it SIGNAL, "make:FILE" makes FILE (holding "theirs").
# Prints the exit status as a shell reports it: 128 + the signal's number
# when a signal ended it.
during() {
  action=$1 when=$2 quirks=$3
  shift 3
  python3 - "$action" "$when" "$CLI" "$@" <<PY
import os, random, signal, subprocess, sys, time
action, when, command = sys.argv[1], sys.argv[2], sys.argv[3:]
env = dict(os.environ, LD_PRELOAD="$QUIRKS",
           ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"))
for word in "$quirks".split():
    name, value = word.split("=", 1)
    env[name] = value
def defaults():  # a shell's background job would ignore SIGINT
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)
child = subprocess.Popen(command, env=env, preexec_fn=defaults)
here = os.getcwd()
def writing():
    if any(n.startswith(".") for n in os.listdir(here)):
        return True  # a named temporary
    try:
        for fd in os.listdir(f"/proc/{child.pid}/fd"):
            target = os.readlink(f"/proc/{child.pid}/fd/{fd}")
            if target.startswith(here + "/") and target.endswith("(deleted)"):
                return True  # an unnamed one
    except OSError:
        pass
    return False
if when == "write":
    while child.poll() is None and not writing():
        time.sleep(0.0005)
else:
    time.sleep(random.uniform(0, float(when)))
kind, what = action.split(":", 1)
if kind == "make":
    with open(what, "w") as f:
        f.write("theirs")
elif child.poll() is None:
    child.send_signal(getattr(signal, "SIG" + what))
code = child.wait()
print(128 - code if code < 0 else code)
PY
}

# run_into FOLDER COMMAND OPTION...: the command on the bitmaps (compress),
# compressed files (decompress) or both (info) in in/, with its outputs and
# what it prints (stdout, stderr) in FOLDER.
run_into() {
  into=$1 verb=$2
  shift 2
  mkdir -p "$into"
  case $verb in
    compress) set -- -q --out-dir "$into" "$@" in/*.bmp ;;
    decompress) set -- -q --out-dir "$into" "$@" in/*.WAV ;;
    info) set -- "$@" in/*.WAV in/*.bmp ;;
  esac
  "$CLI" "$verb" "$@" >"$into/stdout" 2>"$into/stderr"
}

# compare_runs WANT GOT: what GOT's run printed on stderr, then how its files
# differ from WANT's and the temporaries it left.
compare_runs() {
  cat "$2/stderr"
  for file in "$2"/*; do
    cmp -s "$file" "$1/${file#"$2"/}" || echo "  differs: ${file#"$2"/}"
  done
  [ "$(ls "$1")" = "$(ls "$2")" ] || echo "  not the same files"
  leftovers "$2" in
}
