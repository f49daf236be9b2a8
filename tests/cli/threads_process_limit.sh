# With no process left to the user (ulimit -u 1) not one thread can be made:
# the tool does all its work on its main thread, writes the same files as
# with its threads, and leaves nothing behind. The limit binds ordinary users
# only, so root runs the tool as nobody.
command -v prlimit >/dev/null || skip_case "prlimit is needed to limit the processes"
copy_prints in
"$CLI" compress -q in/*.bmp
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 ||
    skip_case "running the tool as an ordinary user needs setpriv and the user nobody"
  user="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
  chmod 0711 .. && chmod 0777 .  # where nobody works
else
  user=
fi
# The leak checker needs a thread of its own at exit; the runs without the
# limit are checked for leaks.
printf '#!/bin/sh\nASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec %s prlimit --nproc=1 -- "%s" "$@"\n' \
  "$user" "$CLI" >limited
chmod 0755 limited
# shellcheck disable=SC2086
$user prlimit --nproc=1 -- sh -c 'true & wait' 2>/dev/null &&
  skip_case "the process limit does not bind here"

while read -r row; do
  rm -rf want got
  mkdir -m 0777 got
  # shellcheck disable=SC2086
  run_into want $row
  # shellcheck disable=SC2086
  (CLI=$PWD/limited && run_into got $row)
  echo "ulimit -u 1, $row: exit $?"
  compare_runs want got
done <<'TABLE'
compress --threads 8
compress -j 15
decompress -j 15 --threads 8
compress -j 15 --threads 8 --optimize
info -j 15
TABLE
