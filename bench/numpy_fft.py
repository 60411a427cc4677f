#!/usr/bin/env python3
"""Times numpy.fft.fft2 on the sizes of fft_bench, for the comparison table.

    /usr/bin/python3 bench/numpy_fft.py

numpy transforms in double precision whatever the input; the input here is
complex64, as our planes are, and the conversion is part of the time.
"""
import sys
import timeit

try:
    import numpy as np
except ImportError:
    sys.exit("numpy is not available to this python3 (try /usr/bin/python3)")

SIZES = [(256, 256), (512, 512), (1024, 1024), (2048, 2048),
         (1000, 1000), (480, 640), (509, 509), (1021, 1021)]


def main():
    rng = np.random.default_rng(1234)
    print(f"numpy {np.__version__}")
    print(f"{'size':<10} {'fft2 ms':>10}")
    for rows, cols in SIZES:
        a = (rng.uniform(-1, 1, (rows, cols)) + 1j * rng.uniform(-1, 1, (rows, cols))).astype(np.complex64)
        timer = timeit.Timer(lambda: np.fft.fft2(a))
        loops, _ = timer.autorange()
        best = min(timer.repeat(repeat=5, number=loops)) / loops
        label = f"{rows}x{cols}"
        print(f"{label:<10} {best * 1e3:>10.3f}")


if __name__ == "__main__":
    main()
