#!/usr/bin/python3
"""Writes the benchmark images: a 24-bit BMP and a raw IMG with its INF
side file of N x N pixels (smooth structure plus noise), and a PGM of the
same bytes for OpenCV.

    /usr/bin/python3 bench/make_images.py OUTDIR N [N ...]
"""
import os
import sys

import numpy as np


def image(n):
    rng = np.random.default_rng(42)
    u = np.linspace(0, 12, n, dtype=np.float32)[None, :]
    v = np.linspace(0, 9, n, dtype=np.float32)[:, None]
    s = 128 + 60 * np.sin(u) * np.cos(v) + 40 * np.sin(u * 0.7 + v * 1.3)
    s = s + rng.normal(0, 6, (n, n)).astype(np.float32)
    return np.clip(s, 0, 255).astype(np.uint8)


def write_bmp(path, grey):
    h, w = grey.shape
    stride = (w * 3 + 3) // 4 * 4
    rows = np.zeros((h, stride), np.uint8)
    rows[:, : w * 3] = np.repeat(grey[::-1], 3, axis=1)
    header = bytearray(54)
    header[0:2] = b"BM"
    header[2:6] = (54 + rows.size).to_bytes(4, "little")
    header[10:14] = (54).to_bytes(4, "little")
    header[14:18] = (40).to_bytes(4, "little")
    header[18:22] = w.to_bytes(4, "little")
    header[22:26] = h.to_bytes(4, "little")
    header[26:28] = (1).to_bytes(2, "little")
    header[28:30] = (24).to_bytes(2, "little")
    header[34:38] = rows.size.to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(header)
        f.write(rows.tobytes())


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for n in map(int, sys.argv[2:]):
        grey = image(n)
        write_bmp(os.path.join(out, f"in{n}.bmp"), grey)
        grey.tofile(os.path.join(out, f"in{n}.img"))
        with open(os.path.join(out, f"in{n}.inf"), "w") as f:
            f.write(f"{n}\n{n}\n1\n")
        with open(os.path.join(out, f"in{n}.pgm"), "wb") as f:
            f.write(f"P5\n{n} {n}\n255\n".encode())
            f.write(grey.tobytes())


if __name__ == "__main__":
    main()
