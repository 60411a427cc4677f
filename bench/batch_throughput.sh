#!/usr/bin/env bash
# Files per second of `fft -o` over folders of PNG images, in one run side by
# side: GNU parallel with one quvo-tool process a file and -j$(nproc) (as
# is, and with QUVO_THREADS=1 in every process), against one quvo-tool
# batch over the same list (--inputs-from, default --jobs). Each contender
# runs ROUNDS times, interleaved, and its fastest round counts; the outputs of
# the batch are compared byte for byte with those of the separate runs.
#
#   bench/batch_throughput.sh [BUILD_DIR] [ROUNDS]     (default build/, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(cd "${1:-$here/../build}" && pwd)/tools/quvo-tool
rounds=${2:-3}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count size: smooth structure plus noise, a different phase in every file.
make_pngs() {
    /usr/bin/python3 - "$work/in$2" "$1" "$2" <<'PY'
import os, sys
import numpy as np, cv2
out, count, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(7)
u = np.linspace(0, 12, n, dtype=np.float32)[None, :]
v = np.linspace(0, 9, n, dtype=np.float32)[:, None]
for i in range(count):
    s = 128 + 60 * np.sin(u + i * 0.01) * np.cos(v) + rng.normal(0, 6, (n, n))
    cv2.imwrite(os.path.join(out, "img%05d.png" % i), np.clip(s, 0, 255).astype(np.uint8))
PY
    find "$work/in$2" -name '*.png' | LC_ALL=C sort >"$work/list$2.txt"
}

seconds() {  # wall time of a command
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

by_process() {  # size out [env...]
    local size=$1 out=$2
    shift 2
    rm -rf "$out" && mkdir -p "$out"
    env "$@" parallel -j "$cores" "$tool" {} fft -o "$out/{/.}.png" <"$work/list$size.txt"
}
in_batch() {  # size out
    rm -rf "$2" && mkdir -p "$2"
    "$tool" --inputs-from "$work/list$1.txt" fft -o "$2/{stem}.png" -q 2>/dev/null
}

run_set() {  # count size
    local count=$1 size=$2 r t best_p=999999 best_p1=999999 best_b=999999
    make_pngs "$count" "$size"
    for ((r = 0; r < rounds; r++)); do
        t=$(seconds by_process "$size" "$work/par"); best_p=$(awk -v a="$t" -v b="$best_p" 'BEGIN { print (a < b ? a : b) }')
        t=$(seconds by_process "$size" "$work/par1" QUVO_THREADS=1); best_p1=$(awk -v a="$t" -v b="$best_p1" 'BEGIN { print (a < b ? a : b) }')
        t=$(seconds in_batch "$size" "$work/batch"); best_b=$(awk -v a="$t" -v b="$best_b" 'BEGIN { print (a < b ? a : b) }')
    done
    diff -r "$work/par" "$work/batch" >/dev/null || { echo "outputs differ for $size x $size" >&2; exit 1; }
    awk -v n="$count" -v s="$size" -v c="$cores" -v p="$best_p" -v p1="$best_p1" -v b="$best_b" 'BEGIN {
        printf "%d PNG files of %d x %d, fft -o, %d CPUs, fastest of the rounds:\n", n, s, s, c
        printf "  parallel -j%d quvo-tool                 %7.1f files/s (%.2f s)\n", c, n / p, p
        printf "  parallel -j%d, QUVO_THREADS=1           %7.1f files/s (%.2f s)\n", c, n / p1, p1
        printf "  quvo-tool --inputs-from (one batch)     %7.1f files/s (%.2f s)\n", n / b, b
        printf "  batch / parallel: %.2fx; batch / parallel with QUVO_THREADS=1: %.2fx\n", p / b, p1 / b
    }'
    rm -rf "$work/in$size" "$work/par" "$work/par1" "$work/batch"
}

run_set 1000 512
run_set 2000 256
