#!/usr/bin/python3
"""Peak resident size of quvo-tool's reads and commands against what the
memory admission asks for them.

    /usr/bin/python3 bench/memory_peaks.py build/tools/quvo-tool [SIZE] [THREADS]

For each job: the figure `--estimate` prints (the most the job's requests
ask for), the job run under QUVO_MAX_MEMORY at exactly that figure, its peak
resident size (ru_maxrss of the child) less the program's own (the same job
on a 2 x 2 image), and both per pixel. A job whose peak beyond the program
exceeds its figure is marked "UNDER".
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
import tifffile
from astropy.io import fits


def child_peak(argv, env):
    """Exit status and peak resident bytes of one run of argv, as GNU time
    reports them (a child forked from this python would count its size)."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        run = subprocess.run(["/usr/bin/time", "-q", "-o", report.name, "-f", "%M"] + argv, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return run.returncode, int(report.read().split()[-1]) * 1024


def write_inputs(folder, size):
    """The same picture in every format the table reads, at size x size and 2 x 2."""
    paths = {}
    for n, tag in ((size, "big"), (2, "tiny")):
        y, x = np.mgrid[0:n, 0:n]
        rng = np.random.default_rng(1)
        grey = (128 + 60 * np.sin(2 * np.pi * x / 16) * np.cos(2 * np.pi * y / 24) +
                rng.normal(0, 20, (n, n))).clip(0, 255)
        g8 = grey.astype(np.uint8)
        files = {
            "png": ("png", lambda p: Image.fromarray(g8).save(p)),
            "tif": ("tif", lambda p: tifffile.imwrite(p, g8)),
            "tif16": ("tif", lambda p: tifffile.imwrite(p, (grey * 257).astype(np.uint16))),
            "fits": ("fits", lambda p: fits.PrimaryHDU((grey * 3.5).astype(np.float32)).writeto(p, overwrite=True)),
            "jpg": ("jpg", lambda p: Image.fromarray(g8).save(p, quality=90)),
            "bmp": ("bmp", lambda p: Image.fromarray(np.dstack([g8] * 3)).save(p)),
            "pgm": ("pgm", lambda p: Image.fromarray(g8).save(p)),
            "stack": ("tif", lambda p: tifffile.imwrite(p, np.stack([g8] * 4))),
        }
        for name, (ext, write) in files.items():
            path = os.path.join(folder, f"{tag}-{name}.{ext}")
            write(path)
            paths[(tag, name)] = path
    return paths


def jobs(out):
    """(label, input kind, arguments) of every read and command of the table."""
    reads = [(f"read {k}", k, ["-o", f"{out}/o.png"]) for k in ("png", "tif", "tif16", "fits", "jpg", "bmp", "pgm")]
    reads.append(("read stack --all-frames", "stack", ["--all-frames", "-o", f"{out}/o.tif"]))
    reads.append(("stack --mean-power", "stack", ["--mean-power", f"{out}/mp.tif"]))
    ops = ["fft", "fft ifft", "cohere1", "cohere2", "color1", "smooth3x3", "rice1", "rice2", "rice3",
           "rice4", "rice5", "rice6", "zoom:1,1", "hann", "hamming", "blackman", "tukey:0.5", "gauss:3",
           "highpass:4", "bandpass:1.5,6", "crop:0,0,100,100", "notch:10,10,3", "acf", "fft powerdb",
           "fft phase"]
    table = [(op, "png", op.split() + ["-o", f"{out}/o.png"]) for op in ops]
    outputs = [
        ("--radial", ["--radial", f"{out}/r.csv"]),
        ("--peaks", ["--peaks", f"{out}/p.csv"]),
        ("--view", ["--view", f"{out}/v.png"]),
        ("--view auto", ["--range", "auto", "--view", f"{out}/v.png"]),
        ("--values", ["--values", f"{out}/v.tif"]),
        ("--values png", ["--values", f"{out}/v.png"]),
        ("--lattice", ["--lattice", f"{out}/l.csv"]),
        ("--strain", ["--strain", f"{out}/s"]),
        ("--psd", ["--psd", f"{out}/psd.csv"]),
        ("--stats", ["--stats", f"{out}/st.csv"]),
        ("--histogram", ["--histogram", f"{out}/h.csv"]),
        ("--line", ["--line", "0,0,100,100", f"{out}/li.csv"]),
        ("-o tif", ["-o", f"{out}/o.tif"]),
        ("--real", ["--real", f"{out}/r.tif"]),
        ("fft --view", ["fft", "--view", f"{out}/v.png"]),
        ("fft --radial", ["fft", "--radial", f"{out}/r.csv"]),
    ]
    return reads + table + [(label, "png", args) for label, args in outputs]


def main():
    tool = os.path.abspath(sys.argv[1])
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
    threads = sys.argv[3] if len(sys.argv) > 3 else "4"
    only = sys.argv[4:]  # labels to run, all when none
    with tempfile.TemporaryDirectory() as folder:
        paths = write_inputs(folder, size)
        env = dict(os.environ, QUVO_THREADS=threads)
        env.pop("QUVO_MAX_MEMORY", None)
        print(f"{size} x {size}, {threads} threads; figure = --estimate; peak = ru_maxrss less the same job on 2 x 2")
        print("| job | admitted | peak beyond the program | program | admitted / peak, bytes a pixel |")
        print("|---|---|---|---|---|")
        pixels = size * size
        for label, kind, args in jobs(folder):
            if only and label not in only:
                continue
            big = [tool, paths[("big", kind)]] + args
            est = subprocess.run(big + ["--estimate"], env=env, capture_output=True, text=True)
            if est.returncode != 0:
                print(f"| {label} | estimate failed: {est.stderr.strip()} | | | |")
                continue
            figure = int(est.stdout.split()[0])
            tiny = [tool, paths[("tiny", kind)]] + [a.replace("zoom:1,1", "zoom:0,0").replace("crop:0,0,100,100", "crop:0,0,1,1")
                                                    .replace("0,0,100,100", "0,0,1,1") for a in args]
            _, base = child_peak(tiny, env)
            status, peak = child_peak(big, dict(env, QUVO_MAX_MEMORY=str(figure)))
            beyond = peak - base
            mark = "" if status == 0 and beyond <= figure else (" UNDER" if status == 0 else f" exit {status}")
            under = subprocess.run(big, env=dict(env, QUVO_MAX_MEMORY=str(figure - 1)), capture_output=True, text=True)
            if under.returncode != 1 or "not enough memory" not in under.stderr:
                mark += " (admitted one byte under)"
            print(f"| {label} | {figure / 1e6:.1f} MB | {beyond / 1e6:.1f} MB{mark} | {base / 1e6:.1f} MB | "
                  f"{figure / pixels:.1f} / {beyond / pixels:.1f} |", flush=True)


if __name__ == "__main__":
    main()
