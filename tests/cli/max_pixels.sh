# --max-pixels refuses images by their headers, before anything is read or
# allocated: the files below claim images far larger than their few bytes,
# and they are refused for their size, not for being cut short.
cp "$PRINTS/fvc2002_db1_101_1.bmp" scan.bmp
run compress --max-pixels 100000 scan.bmp
run compress --max-pixels 145112 --quiet scan.bmp
run info --max-pixels 145111 scan.WAV
run compare --max-pixels 145111 scan.bmp scan.WAV
# Compressed headers: A0 FF A2 FF 0C 00, then Y and X.
printf '\240\377\242\377\014\000\320\007\320\007\200\000\001\000rest' >square2000.WAV
printf '\240\377\242\377\014\000\377\377\377\377\200\000\001\000rest' >huge.WAV
run decompress square2000.WAV
run decompress --max-pixels 1000000 square2000.WAV
run decompress huge.WAV
run info huge.WAV
make_bitmaps "big.bmp 5000 5000 8 ramp header-only"
run compress big.bmp
run compress --max-pixels 1000000 big.bmp
run info --max-pixels 24999999 big.bmp
listing
