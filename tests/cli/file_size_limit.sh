# Under a file size limit (ulimit -f) a write that reaches it fails with the
# system's reason and exit status 1, leaving no temporary and an existing
# target as it was; the same for standard output. Folders made for outputs
# that all failed are removed.
mosaic big.bmp 1000
"$CLI" compress -q big.bmp
mkdir -p tree/a/b && cp big.WAV tree/a/b/
printf old >kept.BMP
(
  ulimit -f 100
  run decompress -o capped.BMP big.WAV
  run decompress -f -o kept.BMP big.WAV
  run compress --rate 1 -o capped.WAV big.bmp
  "$CLI" decompress -o - big.WAV >capped-stdout.BMP
  echo "exit $?"
  run decompress -q -r --out-dir unpacked tree
)
ls -d unpacked 2>/dev/null || echo "no unpacked folder"
echo "kept.BMP holds: $(cat kept.BMP)"
listing | grep -v -e capped-stdout -e tree/
