# Killed in the middle of writing an output (SIGKILL, SIGINT, SIGTERM,
# SIGHUP), or at random moments of a run, the tool leaves no temporary and
# the old target byte for byte as it was, or, killed too late, the whole new
# file; a shell sees 128 + the signal's number. Also where the file system
# has no unnamed files and the temporaries have names, which the tool removes
# as it dies (SIGKILL gives it no chance: that row is left out there). A slow
# sync holds each write open long enough to be caught in the middle.
mosaic big.bmp 2000
"$CLI" compress -q big.bmp
"$CLI" decompress -q -o new.BMP big.WAV
slow=CORVANE_QUIRK_SLOW_SYNC_MS=300
named=CORVANE_QUIRK_NO_UNNAMED=1
# signal, its number, the quirks
for row in "KILL 9 $slow" "INT 2 $slow" "TERM 15 $slow" "HUP 1 $slow" \
           "INT 2 $slow $named" "TERM 15 $slow $named" "HUP 1 $slow $named"; do
  set -- $row
  sig=$1 number=$2
  shift 2
  quirks="$*"
  for when in write 0.3 0.3 0.3 0.3 0.3 0.3; do
    printf 'old' >target.BMP
    status=$(during "kill:$sig" "$when" "$quirks" decompress -f -q -o target.BMP big.WAV)
    if [ "$status" = 0 ]; then
      cmp -s target.BMP new.BMP || echo "$row: done, yet the target is not the new file"
      [ "$when" != write ] || echo "$row: finished before it was caught writing"
    elif [ "$status" != $((128 + number)) ]; then
      echo "$row: exit $status"
    elif [ "$(cat target.BMP)" != old ]; then
      echo "$row: the target changed"
    fi
    # SIGKILL between linking the whole new file under the target's
    # replacement name and renaming it over the target leaves that link,
    # which the next writer of the target removes.
    if [ "$sig" = KILL ] && [ "$(leftovers)" = ./.target.BMP.~new ] &&
       cmp -s .target.BMP.~new new.BMP; then
      "$CLI" decompress -f -q -o target.BMP big.WAV
    fi
    [ -z "$(leftovers)" ] || echo "$row: left $(leftovers)"
    rm -f .target.BMP.*
  done
  echo "SIG$sig${quirks#"$slow"}: nothing left, the target old or whole"
done
