# A print whose analysis would wrap at its edge is mended before it is coded,
# and --verbose says how many pixels that changed; other prints say nothing.
python3 - "$PRINTS/fvc2002_db3_101_2.bmp" upside_down.bmp <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
offset, width, height = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18)
row = (width + 3) // 4 * 4
rows = [data[offset + r * row:offset + (r + 1) * row] for r in range(height)]
open(sys.argv[2], "wb").write(data[:offset] + b"".join(reversed(rows)))
PY
for input in upside_down.bmp "$PRINTS/fvc2002_db3_101_2.bmp"; do
  for how in "" "--optimize" "--bpp 1"; do
    "$CLI" compress --verbose $how -o out.WAV -f "$input" 2>&1 | steady | sed "s|$PRINTS/||"
  done
done
