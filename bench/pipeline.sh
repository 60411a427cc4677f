#!/usr/bin/env bash
# The whole job of issue-style pipelines, quvo-tool against scipy, side by
# side in one run: a 16-bit TIFF read, transformed, mapped to bytes and
# written as an 8-bit PNG at zlib level 6 (bench/pipeline_scipy.py is the
# peer), both on the same pinned cores, runs interleaved (quvo, scipy, quvo,
# scipy, ...). Prints per size the fastest and the median wall time of each,
# their ratio, the peak resident size per pixel, and the load average before
# and after, since the machine may be shared.
#
#   bench/pipeline.sh [BUILD_DIR] [ROUNDS] [CORES] [SIZE ...]
#   bench/pipeline.sh build 5 0-7 4096 8192 16384
#
# Threads: as many as CORES names, for both (QUVO_THREADS, scipy's workers).
# Needs GNU time, taskset and python3-numpy, -scipy, -tifffile, -pil.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(cd "${1:-$here/../build}" && pwd)/tools/quvo-tool
rounds=${2:-5}
cores=${3:-0-7}
shift $(($# < 3 ? $# : 3))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(2048 4096 8192)
threads=$(taskset -c "$cores" nproc)
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quvo-pipeline.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "cores $cores ($threads threads for both), $rounds rounds, $(nproc --all) CPUs, commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?')"
for n in "${sizes[@]}"; do
    $py - "$work/in$n.tif" "$n" <<'PY'
import sys
import numpy as np
import tifffile
n = int(sys.argv[2])
rng = np.random.default_rng(42)
y, x = np.mgrid[0:n, 0:n].astype(np.float32)
s = 20000 + 9000 * np.sin(x / 37.0) * np.cos(y / 23.0) + rng.normal(0, 900, (n, n)).astype(np.float32)
tifffile.imwrite(sys.argv[1], np.clip(s, 0, 65535).astype(np.uint16))
PY
    echo "== $n x $n, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    : >"$work/times"
    for r in $(seq "$rounds"); do
        QUVO_THREADS=$threads /usr/bin/time -f "quvo %e %M" -a -o "$work/times" \
            taskset -c "$cores" "$tool" "$work/in$n.tif" fft -o "$work/q.png" -q
        /usr/bin/time -f "scipy %e %M" -a -o "$work/times" \
            taskset -c "$cores" $py "$here/pipeline_scipy.py" "$work/in$n.tif" "$work/p.png" "$threads"
    done
    echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    $py - "$work/times" "$n" "$work/q.png" "$work/p.png" <<'PY'
import statistics, sys
import numpy as np
from PIL import Image
Image.MAX_IMAGE_PIXELS = None  # the outputs are our own, large on purpose
runs = {"quvo": [], "scipy": []}
for line in open(sys.argv[1]):
    name, secs, kb = line.split()
    runs[name].append((float(secs), int(kb)))
px = int(sys.argv[2]) ** 2
row = {}
for name, r in runs.items():
    t = [s for s, _ in r]
    row[name] = (min(t), statistics.median(t), max(k for _, k in r) * 1024 / px)
q, p = row["quvo"], row["scipy"]
print("   | size | quvo-tool fastest (median) | scipy fastest (median) | ratio fastest (median) | peak bytes/pixel, quvo / scipy |")
print(f"   | {sys.argv[2]}^2 | {q[0]:.3f} s ({q[1]:.3f}) | {p[0]:.3f} s ({p[1]:.3f}) | {q[0] / p[0]:.2f} ({q[1] / p[1]:.2f}) | {q[2]:.1f} / {p[2]:.1f} |")
a = np.asarray(Image.open(sys.argv[3])).astype(int)
b = np.asarray(Image.open(sys.argv[4])).astype(int)
print(f"   outputs: {a.shape}, bytes differing by more than 1: {int((abs(a - b) > 1).sum())} of {a.size}")
PY
done
