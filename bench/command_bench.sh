#!/usr/bin/env bash
# The workbench's commands (FFT, IFT, Gaussian smooth, Color1) against
# quvo-tool doing the same operation on the same file, side by side in one
# run, on 16-bit TIFFs of 4096 x 4096 and 8192 x 8192 pixels (smooth
# structure plus noise, LZW as OpenCV writes them).
#
#   bench/command_bench.sh [BUILD_DIR] [SIZE ...]     (default build/, 4096 8192)
#
# quvo-tool's time for an operation is its whole run with the operation less
# its run without it (read the TIFF, write the BMP), fastest of 5 runs each
# (hyperfine): for IFT, "fft ifft" less "fft". The workbench's time is from
# the command to the painted result in the new window (build/bench/
# command_bench, offscreen), fastest of 3 and the first run; the file is
# opened beforehand, as a user has it open. Needs hyperfine and python3-opencv (scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4096 8192)
tool=$build/tools/quvo-tool
bench=$build/bench/command_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in "${sizes[@]}"; do
    /usr/bin/python3 - "$work/cam$n.tif" "$n" <<'EOF'
import sys
import cv2
import numpy as np
path, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(42)
u = np.linspace(0, 12, n, dtype=np.float32)[None, :]
v = np.linspace(0, 9, n, dtype=np.float32)[:, None]
s = 32768 + 15000 * np.sin(u) * np.cos(v) + 10000 * np.sin(u * 0.7 + v * 1.3)
s = s + rng.normal(0, 1500, (n, n)).astype(np.float32)
cv2.imwrite(path, np.clip(s, 0, 65535).astype(np.uint16))
EOF
    in=$work/cam$n.tif
    hyperfine -N -w 1 -r 5 --export-json "$work/tool$n.json" \
        -n none "$tool $in -o $work/o.bmp" \
        -n fft "$tool $in fft -o $work/o.bmp" \
        -n fftifft "$tool $in fft ifft -o $work/o.bmp" \
        -n gauss "$tool $in gauss:2 -o $work/o.bmp" \
        -n color1 "$tool $in color1 -o $work/o.bmp" >/dev/null 2>&1
    echo "== $n x $n: the workbench"
    QT_QPA_PLATFORM=offscreen "$bench" "$in" 3 2>/dev/null | tee "$work/wb$n.md"
    echo "== $n x $n: quvo-tool (fastest of 5; operation = run less the run without it) and the ratio"
    /usr/bin/python3 - "$work/tool$n.json" "$work/wb$n.md" <<'EOF'
import json
import sys
runs = {r["command"]: min(r["times"]) * 1000 for r in json.load(open(sys.argv[1]))["results"]}
ops = {"fft": runs["fft"] - runs["none"], "ift": runs["fftifft"] - runs["fft"],
       "gauss": runs["gauss"] - runs["none"], "color1": runs["color1"] - runs["none"]}
bench = {}
for line in open(sys.argv[2]):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if cells[0] in ops:
        bench[cells[0]] = (float(cells[1].split()[0]), float(cells[2].split()[0]))
print(f"read + write alone: {runs['none']:.0f} ms")
print("| command | quvo-tool | workbench, fastest | ratio | workbench, first run | ratio |")
print("|---|---|---|---|---|---|")
for k, t in ops.items():
    if k in bench:
        first, best = bench[k]
        print(f"| {k} | {t:.0f} ms | {best:.0f} ms | {best / t:.2f} | {first:.0f} ms | {first / t:.2f} |")
EOF
done
