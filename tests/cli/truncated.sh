# Cut-off compressed files fail cleanly: no output file, no temporary file,
# and an existing output untouched even with --force.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
run compress --quiet scan.bmp
for length in 1 13 14 100 800 5000; do
  head -c $length scan.WAV >cut$length.WAV
done
run decompress --quiet cut1.WAV cut13.WAV cut14.WAV cut100.WAV cut800.WAV cut5000.WAV
echo precious >cut5000.BMP
run decompress --force cut5000.WAV
cat cut5000.BMP
listing
