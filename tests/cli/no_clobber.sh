# An existing output is an error and stays untouched, unless --force; the
# input itself is never replaced, even with --force.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
echo precious >scan.WAV
run compress scan.bmp
cat scan.WAV
run compress --force scan.bmp
head -c 2 scan.WAV | od -An -tx1
mkdir out
echo precious >out/scan.WAV
run compress --rate 50 --out-dir out scan.bmp
cat out/scan.WAV
run compress --rate 50 -o out/scan.WAV -f scan.bmp
cmp -s out/scan.WAV scan.WAV || echo "factor 50 differs from 15"
run decompress -o scan.WAV --force scan.WAV
run compress -o scan.bmp -f scan.bmp
listing
# A rerun over finished work with --skip-existing is no failure: what exists
# is skipped and counted, the rest is done.
copy_prints prints
"$CLI" compress -q prints/fvc2002_db1_101_1.bmp prints/fvc2002_db2_101_1.bmp
run compress --skip-existing prints/*.bmp 2>&1 | steady
run compress --skip-existing --verbose prints/fvc2002_db1_101_1.bmp 2>&1 | steady
run compress --skip-existing --force prints/fvc2002_db1_101_1.bmp
