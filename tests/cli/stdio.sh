# Standard input and output give the same bytes as files.
cp "$PRINTS/neurotech_uareu_012_3_1.bmp" scan.bmp
run compress --quiet scan.bmp
run decompress --quiet -o back.BMP scan.WAV
"$CLI" compress - <scan.bmp >piped.WAV
echo "exit $?"
cat scan.bmp | "$CLI" compress --rate 15 - -o - >pipe2.WAV
echo "exit $?"
"$CLI" compress -o - scan.bmp >named.WAV
echo "exit $?"
"$CLI" decompress - <scan.WAV >piped.BMP
echo "exit $?"
cat scan.WAV | "$CLI" decompress -o piped2.BMP -
echo "exit $?"
for file in piped.WAV pipe2.WAV named.WAV; do cmp scan.WAV $file && echo "$file same"; done
for file in piped.BMP piped2.BMP; do cmp back.BMP $file && echo "$file same"; done
# Nothing reaches standard output when the input is bad.
printf 'junk' | "$CLI" decompress - >nothing.BMP
echo "exit $?"
wc -c <nothing.BMP
# An info of standard input.
"$CLI" info - <scan.WAV
echo "exit $?"
