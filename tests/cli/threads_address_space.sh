# Under an address-space limit (ulimit -v) the tool starts only the threads
# whose stacks leave most of it to the images, and a file that runs out of
# memory beside others is done again alone: whatever --jobs and --threads
# ask, each file that fits alone is done, with the bytes the same command
# writes without the limit, and nothing is left behind. AddressSanitizer
# reserves far more address space than any such limit allows.
if ldd "$CLI" 2>/dev/null | grep -q libasan; then
  skip_case "AddressSanitizer cannot run under an address space limit"
fi
copy_prints in
for i in 1 2 3; do mosaic in/mosaic$i.bmp 1000; done
"$CLI" compress -q in/*.bmp

# KiB of address space; the command and its options.
while read -r limit row; do
  rm -rf want got
  # shellcheck disable=SC2086
  run_into want $row
  # shellcheck disable=SC2086
  (ulimit -v "$limit" && run_into got $row)
  echo "ulimit -v $limit, $row: exit $?"
  compare_runs want got
done <<'TABLE'
20000 compress --threads 8
20000 compress -j 15
20000 decompress -j 15 --threads 8
60000 compress -j 15 --threads 8
60000 decompress -j 2 --threads 15
200000 compress -j 15 --threads 8 --optimize
200000 compress -j 15 --size 30000
20000 info -j 15
TABLE
