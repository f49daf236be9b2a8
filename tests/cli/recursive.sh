# Folders: refused without --recursive; with it, the files of the wanted
# kind are taken in sorted order, others skipped, and --out-dir mirrors the
# folders found.
mkdir -p archive/left/deep archive/right
cp "$PRINTS/fvc2002_db3_101_2.bmp" archive/left/a.bmp
cp "$PRINTS/fvc2002_db3_101_2.bmp" archive/left/deep/b.BMP
cp "$PRINTS/fvc2002_db3_101_2.bmp" archive/right/c
echo "not an image" >archive/right/README
run compress archive
run compress --quiet --recursive --out-dir packed archive
run decompress --quiet -r --out-dir unpacked packed
run info -r archive/right packed/left
listing packed unpacked
# A folder with nothing to take is no failure.
mkdir empty && cp archive/right/README empty/
run compress -r empty
run compress -r -q empty
# Two inputs may not share an output.
mkdir -p other && cp archive/left/a.bmp other/a.bmp
run compress --quiet --out-dir flat archive/left/a.bmp other/a.bmp
run compress -o one.WAV -r archive
listing flat
