# The same bytes whatever --jobs is, and the same bytes as the in-memory
# codec: the hashes of the golden list, written by the codec's own tests.
copy_prints prints
for rate in 1 15 100; do
  "$CLI" compress --quiet --jobs 1 --rate $rate --out-dir one/$rate prints/*.bmp || echo "jobs 1 failed"
  "$CLI" compress --quiet --jobs 8 --rate $rate --out-dir eight/$rate prints/*.bmp || echo "jobs 8 failed"
  for file in one/$rate/*.WAV; do
    cmp "$file" "eight/$rate/$(basename "$file")" || echo "differs with --jobs: $file"
  done
done
fnv1a one/*/*.WAV | while read -r path hash; do
  name=$(basename "$path" .WAV)
  rate=$(basename "$(dirname "$path")")
  echo "$name.bmp $rate $hash"
done | sort >hashes
grep -v '^#' "$DATA/golden/compressed.txt" | sort >golden
diff golden hashes && echo "all $(wc -l <golden) files match the golden list"

# Decompressing gives the same bitmaps whatever --jobs is.
"$CLI" decompress --quiet --jobs 1 --out-dir back1 one/15/*.WAV
"$CLI" decompress --quiet --jobs 8 --out-dir back8 one/15/*.WAV
for file in back1/*.BMP; do cmp "$file" "back8/$(basename "$file")" || echo "differs: $file"; done
ls back1

# The pixels of the bitmaps written, at every factor and with one worker
# going from image to image, are those of the golden list.
for rate in 1 15 100; do
  "$CLI" decompress --quiet --jobs 1 --out-dir "pixels/$rate" one/$rate/*.WAV
done
python3 - pixels/*/*.BMP <<'PY' | sort >decoded
import struct, sys
for path in sys.argv[1:]:
    raw = open(path, "rb").read()
    offset = struct.unpack_from("<I", raw, 10)[0]
    width, height = struct.unpack_from("<ii", raw, 18)
    stride = (width + 3) & ~3
    h = 0xcbf29ce484222325
    for r in range(height):
        for byte in raw[offset + r * stride:offset + r * stride + width]:
            h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    name, rate = path.split("/")[-1][:-4], path.split("/")[-2]
    print(f"{name}.bmp {rate} {h:x}")
PY
grep -v '^#' "$DATA/golden/decoded.txt" | sort >golden-decoded
diff golden-decoded decoded && echo "all $(wc -l <golden-decoded) bitmaps hold the golden pixels"
