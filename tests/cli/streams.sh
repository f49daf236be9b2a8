# Standard input and other streams are read only as far as their headers say
# the readers can use: 2 GB of zeros stop at the first bytes, and a header
# claiming an image followed by 2 GB more stops at the image's end (or at the
# header, for an image over --max-pixels). Named FIFOs and <(...) inputs are
# read like files.
cp "$PRINTS/fvc2002_db3_101_2.bmp" scan.bmp
"$CLI" compress -q scan.bmp
python3 - "$CLI" <<'PY'
import struct, subprocess, sys
cli = sys.argv[1]
bitmap = (b"BM" + struct.pack("<IHHI", 0, 0, 0, 1078) +
          struct.pack("<IiiHHIIiiII", 40, 1000, 1000, 1, 8, 0, 0, 0, 0, 0, 0) + bytes(1024))
compressed = b"\xa0\xff\xa2\xff\x0c\x00" + struct.pack("<HH", 2000, 2000) + b"\x80\x00\x01\x00"
cases = [  # words, the head sent before the zeros, the most the tool may take
    (["info", "-"], b"", 64),
    (["info", "-"], bitmap, 1078 + 1000 * 1000),
    (["info", "--max-pixels", "999999", "-"], bitmap, 1078),
    (["decompress", "-o", "never.BMP", "-"], compressed, 14 + 260 + 3 * (512 + 2000 * 2000)),
]
pipe_room = 1 << 20  # what the pipe and the last read may hold besides
for words, head, most in cases:
    tool = subprocess.Popen([cli] + words, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    sent, zeros = 0, bytes(1 << 16)
    try:
        tool.stdin.write(head)
        sent = len(head)
        while sent < 2 << 30:
            tool.stdin.write(zeros)
            sent += len(zeros)
        tool.stdin.close()
    except BrokenPipeError:
        pass
    out, err = tool.communicate()
    verdict = "stopped early" if sent <= most + pipe_room else f"took {sent} bytes"
    print(" ".join(words), "after", len(head), "header bytes:", verdict, "exit", tool.returncode)
    print(" ", (out + err).decode().strip().splitlines()[0])
PY
mkfifo fifo
cat scan.WAV >fifo &
run info fifo
bash -c '"$0" decompress -q -o from-pipe.BMP <(cat scan.WAV)' "$CLI"
echo "exit $?"
"$CLI" decompress -q -o reference.BMP scan.WAV
cmp from-pipe.BMP reference.BMP && echo "the same bitmap through <(...)"
