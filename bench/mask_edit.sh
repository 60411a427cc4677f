#!/bin/sh
# Mask edits with the Masked Inverse open, in the workbench offscreen
# (tests/qt/mask_edit_bench): from Mask Stop to both windows repainted with
# the new mask, the longest the interface thread was held, the parts alone,
# and the resident size after the image, FFT, Masked Inverse and one edit.
# Each size ROUNDS times, pinned to CORES, the load average before each run.
#
#   bench/mask_edit.sh build 3 0-7 2048 8192     # BUILD ROUNDS CORES SIZES...
set -eu
build=${1:-build}
rounds=${2:-3}
cores=${3:-0-7}
shift 3 2>/dev/null || true
sizes=${*:-"2048 8192"}
threads=$(taskset -c "$cores" nproc)
for n in $sizes; do
    r=1
    while [ "$r" -le "$rounds" ]; do
        echo "== $n x $n, round $r, cores $cores ($threads threads), commit $(git rev-parse --short HEAD), load average $(cut -d' ' -f1-3 /proc/loadavg)"
        QT_QPA_PLATFORM=offscreen QUVO_THREADS=$threads taskset -c "$cores" \
            "$build/tests/qt/mask_edit_bench" "$n" 8 2>/dev/null
        r=$((r + 1))
    done
done
