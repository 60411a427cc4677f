#!/usr/bin/python3
"""The peer of `quvo-tool IN.tif fft -o OUT.png`: read the 16-bit TIFF with
tifffile, transform in single precision with scipy.fft, centre, take the
magnitude, leave out the zero frequency, map 27 ln(|F| * 10000 / max +
1.000001) + 0.5 to bytes and write an 8-bit PNG with PIL at zlib level 6.

    /usr/bin/python3 bench/pipeline_scipy.py IN.tif OUT.png [WORKERS]
"""
import os
import sys

import tifffile
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fft_command import spectrum_bytes  # noqa: E402


def main():
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    # The 16-bit samples become complex64 inside, as quvo's complex plane holds them.
    Image.fromarray(spectrum_bytes(tifffile.imread(sys.argv[1]), workers)).save(sys.argv[2], compress_level=6)


if __name__ == "__main__":
    main()
