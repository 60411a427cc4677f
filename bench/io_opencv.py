#!/usr/bin/python3
"""The peer of `quvo-tool IN -o OUT` with no operation: OpenCV reads the
file as grey and writes it again (BMP to BMP; PGM, the raw bytes behind a
short header, stands for IMG).

    /usr/bin/python3 bench/io_opencv.py IN OUT
"""
import sys

import cv2

img = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
if img is None or not cv2.imwrite(sys.argv[2], img):
    sys.exit(1)
