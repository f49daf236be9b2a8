# A batch of the shared fingerprints with one bad file among them: the good
# ones are all done, the bad one is reported in input order, exit status 1,
# and the summary counts both.
copy_prints prints
printf 'BM but not really' >prints/bad.bmp
"$CLI" compress --jobs 3 prints/*.bmp 2>stderr
echo "exit $?"
steady <stderr >&2
listing prints
"$CLI" decompress --out-dir back --verbose --jobs 4 prints/*.WAV 2>stderr
echo "exit $?"
steady <stderr >&2
listing back
