#!/usr/bin/env bash
# Files per second for a folder of 1000 BMP images of 512 x 512 through
# `quvo-tool IN fft -o OUT`: one file after another (all cores per file),
# then GNU parallel with one single-threaded job per core.
#
#   bench/many_files.sh [BUILD_DIR]        (default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(cd "${1:-$here/../build}" && pwd)/tools/quvo-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
/usr/bin/python3 "$here/make_images.py" "$work" 512
for i in $(seq -w 1 1000); do cp "$work/in512.bmp" "$work/in/img$i.bmp"; done

rate() {  # files per second of a command run over the folder
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f files per second (%.2f s)\n", 1000 / (e - s), e - s }'
}
serial() { for f in "$work"/in/*.bmp; do "$tool" "$f" fft -o "$work/out/$(basename "$f")" 2>/dev/null; done; }
together() {
    find "$work/in" -name '*.bmp' -print0 |
        QUVO_THREADS=1 parallel -0 -j "$(nproc)" "$tool" {} fft -o "$work/out/{/}" 2>/dev/null
}
printf 'serial:        '; rate serial
printf 'parallel -j%s: ' "$(nproc)"; rate together
