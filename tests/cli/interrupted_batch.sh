# A batch interrupted by SIGINT or SIGTERM leaves no temporary, only whole
# outputs, and a rerun with --skip-existing converts the rest, counting what
# it skips; the same where the temporaries have names.
for copy in 1 2 3 4; do copy_prints "archive/set$copy"; done
"$CLI" compress -q -r --out-dir reference archive
slow=CORVANE_QUIRK_SLOW_SYNC_MS=40
# signal, the status it gives, the quirks
for row in "INT 130" "TERM 143" "INT 130 CORVANE_QUIRK_NO_UNNAMED=1" \
           "TERM 143 CORVANE_QUIRK_NO_UNNAMED=1"; do
  set -- $row
  sig=$1 killed=$2
  shift 2
  quirks="$slow $*"
  rm -rf packed
  status=$(during "kill:$sig" 0.4 "$quirks" compress -q -j 2 -r --out-dir packed archive)
  [ "$status" = "$killed" ] || [ "$status" = 0 ] || echo "$row: exit $status"
  [ -z "$(leftovers packed)" ] || echo "$row: left $(leftovers packed)"
  for file in $(cd packed 2>/dev/null && find . -type f); do
    cmp -s "packed/$file" "reference/$file" || echo "$row: $file is not whole"
  done
  "$CLI" compress -r --skip-existing --out-dir packed archive 2>summary
  rerun=$?
  diff -r packed reference && echo "$row: the rerun (exit $rerun) made the rest"
  sed -E 's/[0-9]+ of 24 files done, 0 failed(, [0-9]+ skipped)?;.*/N of 24 files done, 0 failed, M skipped/' summary
done
