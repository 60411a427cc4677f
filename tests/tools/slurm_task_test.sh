#!/usr/bin/env bash
# The job array's tasks run by hand, as on a node without Slurm: a small
# folder of mixed types, a manifest frozen by quvo-slurm-submit --dry-run,
# three tasks over it. Every readable file gets its output once, the broken
# one is listed in its task's failures, and only that task fails.
#
#   slurm_task_test.sh QUVO_TOOL SOURCE_DIR
set -euo pipefail
tool=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in
out=$work/out
mkdir -p "$in"

"$tool" pattern -o "$in/a.png" -q
"$tool" pattern smooth3x3 -o "$in/b.tif" -q
"$tool" pattern fft -o "$in/c.img" -q        # with its c.inf
"$tool" pattern -o "$in/d.bmp" -q
# Extensions in capitals are listed and read as the others.
mv "$in/b.tif" "$in/B.TIF"
mv "$in/d.bmp" "$in/D.BMP"
printf 'P2 2 2 255 0 64 128 255\n' >"$in/E.PGM"
printf 'not an image' >"$in/f.png"
printf 'notes' >"$in/notes.txt"              # not an image type: not listed

# A stand-in for the cluster's scontrol, with the MaxArraySize it reports.
mkdir -p "$work/bin"
cat >"$work/bin/scontrol" <<'SH'
#!/bin/sh
printf 'Configuration data as of now\nMaxArraySize            = %s\n' "$MAX_ARRAY"
SH
chmod +x "$work/bin/scontrol"
PATH=$work/bin:$PATH MAX_ARRAY=1001 QUVO_TOOL=$tool "$src/tools/quvo-slurm-submit" --dry-run --tasks 3 "$in" "$out" \
    fft -o '{stem}.png' --radial 'csv/{stem}.csv' >"$work/command" 2>"$work/submit"
manifest=$(ls "$out"/manifest-*.txt)
[ "$(wc -l <"$manifest")" -eq 6 ] || { echo "manifest: $(cat "$manifest")"; exit 1; }
! grep -q 'notes.txt\|c.inf' "$manifest"
grep -q -- '--array=0-2 ' "$work/command"
# Never more tasks than the files, nor than MaxArraySize less one.
PATH=$work/bin:$PATH MAX_ARRAY=1001 QUVO_TOOL=$tool "$src/tools/quvo-slurm-submit" --dry-run "$in" "$work/o2" fft \
    2>/dev/null | grep -q -- '--array=0-5 '
PATH=$work/bin:$PATH MAX_ARRAY=3 QUVO_TOOL=$tool "$src/tools/quvo-slurm-submit" --dry-run "$in" "$work/o3" fft \
    2>/dev/null | grep -q -- '--array=0-1 '

# Files added after the submission change nothing.
"$tool" pattern -o "$in/late.png" -q

failing=""
for task in 0 1 2; do
    status=0
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=3 QUVO_TOOL=$tool \
        "$src/tools/quvo-slurm-task" "$manifest" "$out" fft -o '{stem}.png' --radial 'csv/{stem}.csv' \
        2>"$work/task$task.err" || status=$?
    [ "$status" -eq 0 ] || failing+=" $task:$status"
done
# Sorted by name, six files in three shares of two: B.TIF D.BMP | E.PGM a.png | c.img f.png.
[ "$failing" = " 2:1" ] || { echo "failing tasks:$failing"; cat "$work"/task*.err; exit 1; }
[ "$(cat "$out/failed-local-2.txt")" = "$in/f.png" ]
[ ! -s "$out/failed-local-0.txt" ] && [ ! -s "$out/failed-local-1.txt" ]
grep -q '2 files: 1 done, 1 failed' "$work/task2.err"
for stem in B D E a c; do
    [ -s "$out/$stem.png" ] && [ -s "$out/csv/$stem.csv" ] || { echo "no output for $stem"; exit 1; }
    # The same bytes as a run of its own.
    "$tool" "$(grep "/$stem\." "$manifest")" fft -o "$work/single.png" -q
    cmp -s "$work/single.png" "$out/$stem.png" || { echo "$stem differs from a run of its own"; exit 1; }
done
[ ! -e "$out/late.png" ] && [ ! -e "$out/notes.png" ]

# A task that is not one of the array's is refused.
status=0
SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=3 "$src/tools/quvo-slurm-task" "$manifest" "$out" 2>/dev/null || status=$?
[ "$status" -eq 2 ]
echo "slurm tasks by hand: ok"
