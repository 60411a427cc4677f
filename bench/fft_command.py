#!/usr/bin/python3
"""What `quvo-tool IN.bmp fft -o OUT.bmp` does, in numpy and scipy.fft:
read the 24-bit BMP, grey (the mean of the three bytes), transform in
single precision, centre, take the magnitude, leave out the zero frequency,
map 27 ln(|F| * 10000 / max + 1.000001) + 0.5 to bytes, write a BMP.

    /usr/bin/python3 bench/fft_command.py IN.bmp OUT.bmp [WORKERS]
"""
import sys

import os

import numpy as np
import scipy.fft

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_images import write_bmp  # noqa: E402


def read_bmp(path):
    raw = np.fromfile(path, np.uint8)
    offset = int.from_bytes(raw[10:14].tobytes(), "little")
    w = int.from_bytes(raw[18:22].tobytes(), "little")
    h = int.from_bytes(raw[22:26].tobytes(), "little")
    stride = (w * 3 + 3) // 4 * 4
    px = raw[offset : offset + stride * h].reshape(h, stride)[::-1, : w * 3].reshape(h, w, 3)
    return (px.sum(axis=2, dtype=np.uint16) // 3).astype(np.float32)


def spectrum_bytes(grey, workers):
    """The bytes of the FFT command's picture of a grey float32 image."""
    spectrum = scipy.fft.fft2(grey.astype(np.complex64), workers=workers, overwrite_x=True)
    del grey
    mag = np.abs(scipy.fft.fftshift(spectrum))
    del spectrum
    h, w = mag.shape
    mag[h // 2, w // 2] = 0
    top = mag.max()
    level = np.log(mag * np.float32(10000 / top) + np.float32(1.000001)) * np.float32(27) + np.float32(0.5)
    return level.astype(np.uint8)


def main():
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    write_bmp(sys.argv[2], spectrum_bytes(read_bmp(sys.argv[1]), workers))


if __name__ == "__main__":
    main()
