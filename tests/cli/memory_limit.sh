# Under an address space limit (ulimit -v) threads that cannot be made are
# done without (a batch of many jobs runs on fewer threads, or on the main
# one), and an image too large for the memory left fails with the reason and
# exit status 1, leaving nothing behind. AddressSanitizer reserves far more
# address space than any such limit allows.
if ldd "$CLI" 2>/dev/null | grep -q libasan; then
  skip_case "AddressSanitizer cannot run under an address space limit"
fi
copy_prints prints
"$CLI" compress -q prints/*.bmp
mosaic big.bmp 4000
"$CLI" compress -q big.bmp
(
  ulimit -v 30000
  run info prints/fvc2002_db1_101_1.WAV >/dev/null
  run decompress -q --jobs 15 --out-dir low prints/*.WAV
  run decompress -o big.BMP big.WAV
)
listing low
leftovers
