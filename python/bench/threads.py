"""How much two threads gain over one: compresses (and decompresses) one
image alone, then two images in two threads at once. With the GIL released
by the codec, the pair takes about as long as the single image.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/threads.py [BMP]
"""

import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import corvane

REPEATS = 7


def best_of(work) -> float:
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main() -> None:
    default = Path(__file__).resolve().parents[2] / "tests/data/fingerprints/fvc2004_db1_101_2.bmp"
    print_ = corvane.read_bmp(sys.argv[1] if len(sys.argv) > 1 else default)
    # A large image, so that each call runs long against thread start-up.
    a = np.tile(print_, (3, 3))
    b = np.ascontiguousarray(a[::-1])
    data_a, data_b = corvane.compress(a), corvane.compress(b)
    print(f"image {a.shape[1]} x {a.shape[0]}, best of {REPEATS}")
    with ThreadPoolExecutor(max_workers=2) as pool:
        for name, call, inputs in (("compress", corvane.compress, (a, b)),
                                   ("decompress", corvane.decompress, (data_a, data_b))):
            one = best_of(lambda: call(inputs[0]))
            two = best_of(lambda: list(pool.map(call, inputs)))
            print(f"{name:10}  one image {one * 1000:7.1f} ms   two images in two threads "
                  f"{two * 1000:7.1f} ms   ({two / one:.2f} x the time of one)")


if __name__ == "__main__":
    main()
