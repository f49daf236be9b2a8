# Inputs that are missing, empty, of another kind or a folder: one line on
# stderr naming the file and why, exit status 1, and no output left behind.
printf 'hello' >notes.bmp
: >empty.bmp
printf '\240\377' >stub.WAV
mkdir folder
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
run compress nothere.bmp
run compress notes.bmp
run compress empty.bmp
run compress folder
run decompress notes.bmp
run decompress scan.bmp
run decompress stub.WAV
run info notes.bmp
run compare notes.bmp scan.bmp
run compare scan.bmp folder
listing
