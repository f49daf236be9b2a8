# The command line as getopt_long reads it: combined short flags, values
# attached to short options or after = for long ones, unambiguous
# abbreviations of long options, options among the inputs, and -- ending
# the options so that a file may start with a dash.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
cp scan.bmp ./-v.bmp
run compress -qj4 scan.bmp
"$CLI" compress -fqo- scan.bmp >dash-o.WAV
cmp dash-o.WAV scan.WAV && echo "-o- is standard output"
run compress scan.bmp -fq --rat=20 -oshort.WAV
run compress -q -- -v.bmp
listing
run compress --r=5 scan.bmp
run compress -qz scan.bmp
run compress -j scan.bmp
run compress scan.bmp -o
