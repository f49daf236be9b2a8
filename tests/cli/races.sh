# Refusing to overwrite is atomic: of two writers of one new output started
# together without --force, exactly one succeeds and the other says "already
# exists"; a file made by someone else while a run writes its output is never
# replaced. A slow sync keeps the writers in their last step together.
cp "$PRINTS/fvc2004_db1_101_2.bmp" scan.bmp
"$CLI" compress -q -o reference.WAV scan.bmp
slow=CORVANE_QUIRK_SLOW_SYNC_MS=200
for trial in 1 2 3 4 5 6 7 8 9 10; do
  rm -f shared.WAV
  run_quirky "$slow" compress -q -o shared.WAV scan.bmp 2>first.err &
  run_quirky "$slow" compress -q -o shared.WAV scan.bmp 2>second.err
  second=$?
  wait $!
  first=$?
  [ $((first + second)) = 1 ] || echo "trial $trial: exit statuses $first and $second"
  cat first.err second.err >>losers.err
  cmp -s shared.WAV reference.WAV || echo "trial $trial: the output is not whole"
done
sort -u losers.err
for mode in "" CORVANE_QUIRK_NO_UNNAMED=1; do
  rm -f late.WAV
  during make:late.WAV write "$slow $mode" compress -q -o late.WAV scan.bmp
  echo "late.WAV holds: $(cat late.WAV)"
done
listing
