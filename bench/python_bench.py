#!/usr/bin/python3
"""The quvo module beside the same work in C++ (python_peer), in one run:

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/bench/python_peer

1. quvo.read(f).fft() on a 4096 x 4096 16-bit TIFF against readImageFile + fft in C++;
2. real, bytes and complex are views: the time to get one, against a copy of it;
3. four Python threads each transforming its own 1024 x 1024 image with
   quvo.set_threads(1), against one thread's time (and the C++ threads alike).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy
import tifffile

import quvo

peer = sys.argv[1] if len(sys.argv) > 1 else "build/bench/python_peer"


def median_time(call, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def c_time(*args):
    return float(subprocess.run([peer, *map(str, args)], check=True, capture_output=True, text=True).stdout)


with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "lattice16.tif")
    rng = numpy.random.default_rng(5)
    tifffile.imwrite(path, rng.integers(0, 65535, (4096, 4096), dtype=numpy.uint16))
    print("threads in use:", quvo.threads())
    repeats = 5
    # Alternated, so that both see the same machine.
    c1 = c_time("read-fft", path, repeats)
    p1 = median_time(lambda: quvo.read(path).fft(), repeats)
    c2 = c_time("read-fft", path, repeats)
    p2 = median_time(lambda: quvo.read(path).fft(), repeats)
    c, p = min(c1, c2), min(p1, p2)
    print("read + fft 4096^2 16-bit TIFF: C++ %.3f s, Python %.3f s, ratio %.3f" % (c, p, p / c))

    image = quvo.read(path).fft()
    for name in ("real", "bytes", "complex"):
        view = median_time(lambda: getattr(image, name), 200)
        copy = median_time(lambda: numpy.array(getattr(image, name)), 5)
        shares = numpy.shares_memory(getattr(image, name), getattr(image, name))
        print("%-7s view %.1f us, copy %.1f ms, shares_memory %s" % (name, view * 1e6, copy * 1e3, shares))

size = 1024
images = [quvo.Image(numpy.random.default_rng(k).integers(0, 255, (size, size), dtype=numpy.uint8)) for k in range(4)]
quvo.set_threads(1)


def threads(count):
    workers = [threading.Thread(target=lambda k=k: images[k].fft()) for k in range(count)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


one = min(median_time(lambda: threads(1), 7), median_time(lambda: threads(1), 7))
four = min(median_time(lambda: threads(4), 7), median_time(lambda: threads(4), 7))
c_one, c_four = c_time("threads", size, 1), c_time("threads", size, 4)
print("fft 1024^2, set_threads(1): one Python thread %.4f s, four %.4f s, ratio %.3f;"
      " C++ one %.4f s, four %.4f s, ratio %.3f" % (one, four, four / one, c_one, c_four, c_four / c_one))
