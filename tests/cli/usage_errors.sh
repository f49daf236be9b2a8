# Command lines the tool refuses before touching any file: exit status 2.
run
run frobnicate a.bmp
run compress
run compress --bogus a.bmp
run compress -x a.bmp
for rate in 0 101 -5 15.5 abc ""; do run compress --rate "$rate" a.bmp; done
run compress --rate=7x a.bmp
run compress a.bmp --rate
run compress --force=yes a.bmp
run compress -o out.WAV a.bmp b.bmp
run compress -o out.WAV --out-dir d a.bmp
run compress - -
run compress --out-dir d -
run compress --jobs 0 a.bmp
run compress --max-pixels 0 a.bmp
run decompress --rate 20 a.WAV
run info --force a.WAV
run compare --json a.bmp
run compare a b c
ls
