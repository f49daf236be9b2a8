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
# Hidden files and folders are never taken from a folder (a temporary left
# by a killed run among them); named, they are. A file named as the kind
# taken that is not one is reported and counted, so the summary adds up.
mkdir -p mixed/.cache mixed/sub
cp archive/left/a.bmp mixed/.hidden.bmp
cp archive/left/a.bmp mixed/.cache/cached.bmp
cp archive/left/a.bmp mixed/sub/good.bmp
cp packed/left/a.WAV mixed/.good.WAV.Xy12Zw
echo "not a bitmap" >mixed/sub/broken.BMP
run compress -r mixed 2>&1 | steady
run decompress -q -r mixed
run info -r mixed
run compress -q mixed/.hidden.bmp
listing mixed
# An --out-dir that is a file is a usage error; a run whose files all fail
# leaves no folders behind for them.
run compress --out-dir mixed/sub/broken.BMP archive/left/a.bmp 2>&1
run compress -q -r --out-dir nothing-made mixed/sub/broken.BMP
ls -d nothing-made 2>/dev/null || echo "no nothing-made folder"
