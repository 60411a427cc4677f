"""Deflate TIFF writing: quvo's writer (strips deflated by libdeflate on the
workers, through the Python module) against tifffile with compression='zlib'
(level 6, the same predictor, its strips compressed on as many threads), in
one process, turn about (quvo, tifffile, quvo, ...), fastest and median of
ROUNDS. The byte plane and the real plane of a spectrum; the files are read
back by tifffile and compared.

    PYTHONPATH=build/python taskset -c 0-7 /usr/bin/python3 bench/tiff_export.py 8 5 4096 8192
"""
import os
import statistics
import sys
import tempfile
import time

import numpy
import tifffile

import quvo


def timed(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


def main():
    threads, rounds = int(sys.argv[1]), int(sys.argv[2])
    sizes = [int(s) for s in sys.argv[3:]] or [4096, 8192]
    quvo.set_threads(threads)
    print(f"load average {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f}, {threads} threads, "
          f"cores {sorted(os.sched_getaffinity(0))}, tifffile {tifffile.__version__}")
    print("| size | plane | quvo fastest (median) | tifffile zlib fastest (median) | ratio | bytes a pixel, quvo / tifffile |")
    print("|---|---|---|---|---|---|")
    rng = numpy.random.default_rng(36)
    with tempfile.TemporaryDirectory(dir="/dev/shm") as d:
        for n in sizes:
            y, x = numpy.mgrid[0:n, 0:n].astype(numpy.float32)
            picture = 128 + 60 * numpy.sin(x / 7.0) * numpy.cos(y / 11.0) + rng.normal(0, 20, (n, n)).astype(numpy.float32)
            del x, y
            spectrum = quvo.Image(picture.astype(numpy.float32)).fft()
            del picture
            bytes_plane = numpy.ascontiguousarray(spectrum.bytes)
            real_plane = numpy.ascontiguousarray(spectrum.real)
            rows = max(1, (1 << 18) // n)
            cases = [
                ("bytes (8-bit)", lambda p: spectrum.save(p), bytes_plane,
                 dict(predictor=True)),
                ("real (32-bit float)", lambda p: spectrum.save_real(p), real_plane, dict(predictor=False)),
            ]
            for label, ours, plane, extra in cases:
                a, b = os.path.join(d, "quvo.tif"), os.path.join(d, "tifffile.tif")
                peer = lambda: tifffile.imwrite(b, plane, compression="zlib", compressionargs={"level": 6},
                                                rowsperstrip=rows, maxworkers=threads, **extra)
                qa, qb = [], []
                for _ in range(rounds):
                    qa.append(timed(lambda: ours(a)))
                    qb.append(timed(peer))
                back = tifffile.imread(a)
                assert back.dtype == plane.dtype and numpy.array_equal(back, plane), label
                assert numpy.array_equal(tifffile.imread(b), plane), label
                size_a, size_b = os.path.getsize(a), os.path.getsize(b)
                print(f"| {n}² | {label} | {min(qa) * 1000:.0f} ms ({statistics.median(qa) * 1000:.0f}) | "
                      f"{min(qb) * 1000:.0f} ms ({statistics.median(qb) * 1000:.0f}) | {min(qa) / min(qb):.2f} | "
                      f"{size_a / n / n:.3f} / {size_b / n / n:.3f} |")
    print(f"load average {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f}")


if __name__ == "__main__":
    main()
