# The same files and bitmaps whatever --threads is, and a refused count.
copy_prints prints
"$CLI" compress --quiet --rate 15 --out-dir one prints/*.bmp || echo "threads 1 failed"
"$CLI" compress --quiet --rate 15 --threads 5 --out-dir five prints/*.bmp || echo "threads 5 failed"
for file in one/*.WAV; do cmp "$file" "five/$(basename "$file")" || echo "differs: $file"; done
"$CLI" decompress --quiet --out-dir back1 one/*.WAV
"$CLI" decompress --quiet --threads 3 --out-dir back3 one/*.WAV
for file in back1/*.BMP; do cmp "$file" "back3/$(basename "$file")" || echo "differs: $file"; done
ls five back3
run compress --threads 0 prints/fvc2002_db3_101_2.bmp
