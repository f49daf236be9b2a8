"""Writes small bitmaps for the command-line cases.

make_bitmap.py SPEC...   each SPEC one word list: "OUT WIDTH HEIGHT BITS [PATTERN] [header-only]"

BITS is 1, 4, 8 (with gray palettes of 2, 16 and 256 entries) or 24. Every
pattern uses only the gray levels each depth can show exactly (0 and 255 at
1 bit, multiples of 17 at 4 bits), so one image written at several depths
has the same gray levels at all of them. header-only writes the headers and
none of the pixels they announce.
"""
import struct
import sys


def level(pattern, x, y):
    if pattern == "ramp":
        return (x * 7 + y * 3) % 16 * 17
    if pattern == "checks":
        return 255 if (x // 2 + y // 2) % 2 else 0
    if pattern == "other":
        return (x * 5 + y) % 16 * 17
    raise SystemExit("unknown pattern " + pattern)


def row_bytes(values, bits):
    if bits == 24:
        data = b"".join(bytes((v, v, v)) for v in values)
    elif bits == 8:
        data = bytes(values)
    else:
        step = 255 // ((1 << bits) - 1)
        per_byte = 8 // bits
        data = bytearray()
        for start in range(0, len(values), per_byte):
            byte = 0
            for i, v in enumerate(values[start:start + per_byte]):
                byte |= (v // step) << (8 - bits * (i + 1))
            data.append(byte)
        data = bytes(data)
    return data + b"\0" * (-len(data) % 4)


def write(plan):
    args = [a for a in plan if a != "header-only"]
    header_only = "header-only" in plan
    out, width, height, bits = args[0], int(args[1]), int(args[2]), int(args[3])
    pattern = args[4] if len(args) > 4 else "ramp"
    entries = 1 << bits if bits <= 8 else 0
    step = 255 // (entries - 1) if entries else 0
    palette = b"".join(bytes((i * step,) * 3 + (0,)) for i in range(entries))
    size = (width * bits + 31) // 32 * 4 * height
    rows = b"" if header_only else b"".join(
        row_bytes([level(pattern, x, y) for x in range(width)], bits)
        for y in reversed(range(height)))  # bottom row first
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, size, 2835, 2835,
                       entries, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + size, 0, 0, offset)
    with open(out, "wb") as f:
        f.write(header + info + palette + rows)


for plan in sys.argv[1:]:
    write(plan.split())
