#!/usr/bin/env bash
# The workbench's commands (FFT, IFT, Gaussian smooth, Color1, Masked
# Inverse) against quvo-tool doing the same operation on the same file, side by side in one
# run, on 16-bit TIFFs of 4096 x 4096 and 8192 x 8192 pixels (smooth
# structure plus noise, LZW as OpenCV writes them).
#
#   bench/command_bench.sh [BUILD_DIR] [SIZE ...]     (default build/, 4096 8192)
#   ROUNDS=5 bench/command_bench.sh                  (default 3 rounds)
#   SETTLE=0 bench/command_bench.sh                  (seconds of rest before each
#                                                     workbench run and probe, default 6)
#
# Each round runs quvo-tool once per job and then the workbench once
# (build/bench/command_bench, offscreen, each command twice), so that a busy
# moment of the shared machine falls on both; every figure is the fastest
# over the rounds.
#
# quvo-tool's time for an operation is its whole run with the operation less
# its run without it (read the TIFF, write the BMP): for IFT, "fft ifft" less
# "fft"; for the Masked Inverse "mask:" with an all-white mask (every
# frequency kept, as the workbench's mask starts) less the run without it. The workbench's time is from the command to the painted result in
# the new window, the file opened beforehand, as a user has it open: "first"
# is the first command of its kind in the process, "again" the second, which
# finds the blocks of the window closed before it; "first, memory at hand"
# is a first command run just after the system handed out and took back some
# fresh memory (this machine's host takes free memory back within seconds,
# and fresh pages then cost it up to half a second a gigabyte). Last, the
# workbench times
# taking and writing the fresh memory of one result (what a first command
# pays and quvo-tool does not). Needs python3-opencv
# (scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4096 8192)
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
# The Masked Inverse's starting mask for quvo-tool's mask: keeps every frequency.
cv2.imwrite(path[:-4] + "-mask.png", np.full((n, n), 255, np.uint8))
EOF
    echo "== $n x $n, ${ROUNDS:-3} rounds, load average $(cut -d' ' -f1 /proc/loadavg) at the start"
    /usr/bin/python3 - "$build" "$work" "$work/cam$n.tif" "${ROUNDS:-3}" <<'EOF'
import os
import subprocess
import sys
import time

build, work, tif, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
tool = os.path.join(build, "tools", "quvo-tool")
bench = os.path.join(build, "bench", "command_bench")
jobs = {"none": [], "fft": ["fft"], "fftifft": ["fft", "ifft"], "gauss": ["gauss:2"], "color1": ["color1"],
        "mask": ["mask:" + tif[:-4] + "-mask.png"]}
best = {}
wb = {}
wbBacked = {}
fresh = []
n = int(os.path.basename(tif)[3:-4])
settle = float(os.environ.get("SETTLE", "6"))
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUVO_BENCH_SETTLE=str(settle))
for _ in range(rounds):
    for name, ops in jobs.items():
        start = time.perf_counter()
        subprocess.run([tool, tif, *ops, "-o", os.path.join(work, "o.bmp")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best[name] = min(best.get(name, 1e9), (time.perf_counter() - start) * 1000)
    # This machine's host takes freed memory back within seconds; a user's
    # first command comes later than that after the open, so the workbench
    # starts on memory left alone for a while.
    time.sleep(settle)
    out = subprocess.run([bench, tif, "2"], check=True, env=env, capture_output=True, text=True).stdout
    # The same again with the fresh memory just handed out and taken back
    # before each first command: what a first command costs when the host
    # has the memory at hand.
    backed = subprocess.run([bench, tif, "1"], check=True, env=dict(env, QUVO_BENCH_BACKED="1"),
                            capture_output=True, text=True).stdout
    for line in backed.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 7 and cells[0] in ("fft", "ift", "gauss", "color1", "masked"):
            wbBacked[cells[0]] = min(wbBacked.get(cells[0], 1e9), float(cells[1].split()[0]))
    for line in out.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 7 and cells[0] in ("fft", "ift", "gauss", "color1", "masked"):
            first, fastest = float(cells[1].split()[0]), float(cells[2].split()[0])
            grown, peak, budget = (float(c.split()[0]) for c in cells[4:7])
            old = wb.get(cells[0], (1e9, 1e9, 0, 0, 0))
            wb[cells[0]] = (min(old[0], first), min(old[1], fastest), max(old[2], grown), max(old[3], peak), budget)
        if line.startswith("fresh memory"):
            fresh.append(float(line.split(":")[1].split()[0]))
ops = {"fft": best["fft"] - best["none"], "ift": best["fftifft"] - best["fft"],
       "gauss": best["gauss"] - best["none"], "color1": best["color1"] - best["none"],
       "masked": best["mask"] - best["none"]}
print(f"quvo-tool reading the TIFF and writing the BMP alone: {best['none']:.0f} ms")
fresh.sort()
print(f"fresh memory for one result ({21 * n * n / 2**20:.0f} MiB), fastest and median: "
      f"{fresh[0]:.0f} ms, {fresh[len(fresh) // 2]:.0f} ms")
print("| command | quvo-tool | workbench, first | ratio | first, memory at hand | ratio | workbench, again | ratio "
      "| resident growth | peak growth | budget |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for k, t in ops.items():
    first, again, grown, peak, budget = wb[k]
    b = wbBacked[k]
    print(f"| {k} | {t:.0f} ms | {first:.0f} ms | {first / t:.2f} | {b:.0f} ms | {b / t:.2f} | {again:.0f} ms "
          f"| {again / t:.2f} | {grown:.0f} MiB | {peak:.0f} MiB | {budget:.0f} MiB |")
EOF
done
