#!/usr/bin/python3
"""The peer of `quvo-tool IN -o OUT` with no operation: OpenCV reads the
file as grey and writes it again (BMP to BMP; PGM, the raw bytes behind a
short header, stands for IMG).

    /usr/bin/python3 bench/io_opencv.py IN OUT [--time]

With --time it prints the seconds that imread and imwrite took together,
without starting Python and importing cv2, on standard output.
"""
import sys
import time

import cv2

start = time.perf_counter()
img = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
if img is None or not cv2.imwrite(sys.argv[2], img):
    sys.exit(1)
if "--time" in sys.argv[3:]:
    print(f"{time.perf_counter() - start:.3f}")
