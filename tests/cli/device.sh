# A device node named as the target (here a copy of /dev/null's) is refused
# and never replaced, even with --force. Making one needs mknod's privilege.
mknod null.BMP c 1 3 2>/dev/null || skip_case "cannot make a device node here (mknod needs privilege)"
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
"$CLI" compress -q scan.bmp
run decompress -o null.BMP scan.WAV
run decompress -f -o null.BMP scan.WAV
ln -s null.BMP link.BMP
run decompress -f -o link.BMP scan.WAV
[ -c null.BMP ] && [ -L link.BMP ] && echo "still a device node, and a link to it"
