#!/usr/bin/env bash
# Standard input that goes on after a valid image: each fixture followed by
# /dev/zero under QUVO_MAX_MEMORY=200M, beside the same file read by name.
# Prints one row a fixture: outcome, seconds and peak resident size of both.
#   bench/stdin_endless.sh [build/tools/quvo-tool]
set -uo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/tools/quvo-tool}
f=tests/fixtures
echo "| input | on standard input, then /dev/zero | time | peak RSS | the file by name: peak RSS |"
echo "|---|---|---|---|---|"
for input in stream/baseline.jpg stream/progressive.jpg frames/frames.gif stream/grey.webp fits/comp.fits \
             lattice/lattice.tif bmpsuite/g/rgb24.bmp; do
    out=$( { { cat "$f/$input"; cat /dev/zero; } | QUVO_MAX_MEMORY=200M /usr/bin/time -f "TIME %e %M" \
             "$tool" - --stats /tmp/stdin_endless.csv; } 2>&1 )
    said=$(grep -v '^TIME' <<<"$out" | head -n 1 | sed 's/|/\\|/g')
    read -r _ secs kb < <(grep '^TIME' <<<"$out")
    file=$( { QUVO_MAX_MEMORY=200M /usr/bin/time -f "TIME %e %M" "$tool" "$f/$input" --stats /tmp/stdin_endless.csv; } 2>&1 |
            grep '^TIME')
    read -r _ _ filekb <<<"$file"
    echo "| $input | $said | $secs s | $((kb / 1024)) MB | $((filekb / 1024)) MB |"
done
rm -f /tmp/stdin_endless.csv
