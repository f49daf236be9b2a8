# Targets that are not plain new files: a FIFO or a folder is refused and
# left as it is, even with --force; a symbolic link is followed and the file
# it names replaced (a link to nothing is refused); a replaced file keeps its
# permissions; names up to the file system's limit of 255 bytes work, and a
# longer one fails with the system's reason; standard output that cannot be
# written (/dev/full) fails every command that prints, --help included.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
"$CLI" compress -q scan.bmp
"$CLI" decompress -q -o reference.BMP scan.WAV
mkfifo fifo.BMP
mkdir folder.BMP real
printf old >real/print.BMP
ln -s real/print.BMP link.BMP
ln -s real/missing.BMP dangling.BMP
for target in fifo.BMP folder.BMP dangling.BMP; do
  run decompress -f -o $target scan.WAV
done
[ -p fifo.BMP ] && [ -d folder.BMP ] && [ -L dangling.BMP ] && echo "all three left as they were"
run decompress -f -o link.BMP scan.WAV
[ -L link.BMP ] && cmp real/print.BMP reference.BMP && echo "the link kept, the file it names replaced"
for mode in 600 640; do
  printf old >private.BMP
  chmod $mode private.BMP
  run decompress -f -o private.BMP scan.WAV
  echo "mode $(stat -c %a private.BMP) kept: $(cmp -s private.BMP reference.BMP && echo replaced)"
done
longest=$(printf '%0251d' 0).BMP
run decompress -o "$longest" scan.WAV
cmp "$longest" reference.BMP && echo "a 255-byte name written"
run decompress -o "x$longest" scan.WAV
for command in "info --json scan.WAV" "compare scan.bmp scan.WAV" "--help" "compress -o - scan.bmp" \
               "decompress --json -f -o out.BMP scan.WAV"; do
  # shellcheck disable=SC2086
  "$CLI" $command >/dev/full
  echo "$command > /dev/full: exit $?"
done
listing | grep -v 0000000
