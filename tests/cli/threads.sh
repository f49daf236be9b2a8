# The same files and bitmaps whatever --threads is, and a refused count.
copy_prints prints
"$CLI" compress --quiet --rate 15 --out-dir one prints/*.bmp || echo "threads 1 failed"
"$CLI" compress --quiet --rate 15 --threads 5 --out-dir five prints/*.bmp || echo "threads 5 failed"
for file in one/*.WAV; do cmp "$file" "five/$(basename "$file")" || echo "differs: $file"; done
"$CLI" decompress --quiet --out-dir back1 one/*.WAV
"$CLI" decompress --quiet --threads 3 --out-dir back3 one/*.WAV
for file in back1/*.BMP; do cmp "$file" "back3/$(basename "$file")" || echo "differs: $file"; done
ls five back3
# The optimising encoder and the size targets take --threads as well.
for mode in --optimize "--size 20000" "--bpp 1.5 --optimize"; do
  "$CLI" compress --quiet $mode --out-dir alone prints/fvc2002_db3_101_2.bmp
  "$CLI" compress --quiet $mode --threads 4 --out-dir four prints/fvc2002_db3_101_2.bmp
  cmp alone/fvc2002_db3_101_2.WAV four/fvc2002_db3_101_2.WAV || echo "differs with $mode"
  rm -r alone four
done
run compress --threads 0 prints/fvc2002_db3_101_2.bmp
