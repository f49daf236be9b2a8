# Inputs are known by their contents, so any letter case of the extension
# works; outputs get upper-case extensions.
cp "$PRINTS/fvc2002_db3_101_2.bmp" lower.bmp
cp "$PRINTS/fvc2002_db3_101_2.bmp" mixed.Bmp
cp "$PRINTS/fvc2002_db3_101_2.bmp" noextension
run compress --quiet lower.bmp mixed.Bmp noextension
mv lower.WAV small.wav
run decompress small.wav
listing
cmp mixed.WAV noextension.WAV && echo "same bytes whatever the name"
