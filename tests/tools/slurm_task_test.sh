#!/usr/bin/env bash
# The cluster scripts without a cluster: quvo-slurm-submit against stand-ins
# for sbatch (which records its arguments), scontrol and sinfo; the array's
# tasks run by hand with SLURM_ARRAY_TASK_ID set; then a lost share resumed
# and the collector's merge.
#
#   slurm_task_test.sh QUVO_TOOL SOURCE_DIR
set -euo pipefail
tool=$1
src=$2
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
in=$work/in
out=$work/out
mkdir -p "$in/sub/deeper" "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" pattern -o "$in/a.png" -q
"$tool" pattern smooth3x3 -o "$in/B.TIF" -q   # extensions in capitals are read as the others
"$tool" pattern fft -o "$in/c.img" -q         # with its c.inf
"$tool" pattern -o "$in/d.bmp" -q && mv "$in/d.bmp" "$in/D.BMP"
printf 'P2 2 2 255 0 64 128 255\n' >"$in/E.PGM"
printf 'not an image' >"$in/f.png"
printf 'notes' >"$in/notes.txt"               # not an image type: not listed
"$tool" pattern hann -o "$in/sub/g.png" -q
"$tool" pattern rice1 -o "$in/sub/deeper/h.png" -q
ln -s "$in/sub/g.png" "$in/link.png"          # a link to a file is followed
ln -s "$in/nowhere.png" "$in/dangling.png"    # a link to nothing is left out

# Stand-ins for Slurm's commands: sbatch appends its arguments, one a line,
# to calls/N and answers with job id 100 + N.
cat >"$work/bin/sbatch" <<'SH'
#!/bin/sh
n=$(ls "$CALLS" | wc -l)
for a in "$@"; do printf '%s\n' "$a"; done >"$CALLS/$n"
echo $((100 + n))
SH
cat >"$work/bin/scontrol" <<'SH'
#!/bin/sh
printf 'Configuration data as of now\nMaxArraySize            = %s\n' "$MAX_ARRAY"
SH
cat >"$work/bin/sinfo" <<'SH'
#!/bin/sh
echo "0/$IDLE_CPUS/0/$IDLE_CPUS"
SH
chmod +x "$work/bin/"*
export PATH=$work/bin:$PATH MAX_ARRAY=1001 IDLE_CPUS=8 QUVO_TOOL=$tool CALLS=$work/calls
mkdir -p "$CALLS"
submit=$src/tools/quvo-slurm-submit

# A clash is refused before anything is submitted, with both inputs named.
"$tool" pattern -o "$work/dup.png" -q
mkdir -p "$work/clash" && cp "$work/dup.png" "$work/clash/dup.png" && cp "$in/B.TIF" "$work/clash/dup.tif"
status=0
"$submit" "$work/clash" "$work/clash-out" fft -o '{stem}.png' 2>"$work/clash.err" || status=$?
[ "$status" -eq 2 ] || fail "a clash gave exit $status"
grep -q "dup.png and .*dup.tif would both write .*dup.png" "$work/clash.err" || fail "clash: $(cat "$work/clash.err")"
[ -z "$(ls "$CALLS")" ] || fail "a clash was submitted"
[ -z "$(ls "$work/clash-out")" ] || fail "a refused submission left $(ls "$work/clash-out")"

# The whole tree, mirrored; {n} counts across the manifest.
"$submit" --recursive --tasks 3 --time 10 "$in" "$out" fft -o '{reldir}/{stem}-{n}.png' --stats stats.csv \
    2>"$work/submit.err" || fail "submit: $(cat "$work/submit.err")"
jobdir=$(ls -d "$out"/quvo-job-*)
manifest=$jobdir/manifest.txt
[ "$(wc -l <"$manifest")" -eq 9 ] || fail "manifest: $(cat "$manifest")"
! grep -q 'notes.txt\|c.inf\|dangling' "$manifest" || fail "manifest holds what is no image: $(cat "$manifest")"
grep -q "1 symbolic links to no file left out" "$work/submit.err" || fail "links: $(cat "$work/submit.err")"
[ "$(cat "$jobdir/tasks")" -eq 3 ] && [ "$(cat "$jobdir"/chunks/*.txt | wc -l)" -eq 9 ]
cmp -s <(cat "$jobdir"/chunks/{0,1,2}.txt) "$manifest" || fail "the chunks are not the manifest"
grep -qx -- '--array=0-2' "$CALLS/0" && grep -qx -- '--time=10' "$CALLS/0" || fail "array: $(cat "$CALLS/0")"
grep -qx -- '--mem=[0-9]*M' "$CALLS/0" || fail "no memory asked: $(cat "$CALLS/0")"
grep -qx "$src/tools/quvo-slurm-task" "$CALLS/0" && grep -qx "$jobdir" "$CALLS/0"
grep -qx -- '--dependency=afterany:100' "$CALLS/1" && grep -qx "$src/tools/quvo-slurm-collect" "$CALLS/1" ||
    fail "collector: $(cat "$CALLS/1")"
# Without --tasks, as many as the idle CPUs hold tasks of the CPUs asked for.
IDLE_CPUS=8 "$submit" --dry-run --cpus-per-task 4 "$in" "$work/o2" fft >"$work/dry.txt" 2>&1; grep -q -- "--array=0-1 " "$work/dry.txt" ||
    fail "tasks from sinfo: $(cat "$work/dry.txt")"
! grep -q -- '--time' "$work/dry.txt" || fail "a time limit not asked for: $(cat "$work/dry.txt")"
MAX_ARRAY=3 "$submit" --dry-run "$in" "$work/o3" fft >"$work/dry.txt" 2>&1; grep -q -- "--array=0-1 " "$work/dry.txt" || fail "MaxArraySize: $(cat "$work/dry.txt")"

# Files added after the submission change nothing.
"$tool" pattern -o "$in/late.png" -q

# Task 1 alone (sbatch --array=1) does its own share and no other.
SLURM_ARRAY_TASK_ID=1 "$src/tools/quvo-slurm-task" "$jobdir" 2>"$work/task1.err" || true
cmp -s <(sort "$jobdir/chunks/1.txt") <(sort "$jobdir/done/1.txt" "$jobdir/failed/1.txt") ||
    fail "task 1 did not its share: $(cat "$work/task1.err")"
[ ! -e "$jobdir/done/0.txt" ] && [ ! -e "$jobdir/done/2.txt" ]
for task in 0 2; do
    SLURM_ARRAY_TASK_ID=$task "$src/tools/quvo-slurm-task" "$jobdir" 2>"$work/task$task.err" || true
done
# Every readable file has its output once, the bytes of a run of its own, named by its place.
n=0
while IFS= read -r file; do
    rel=${file#"$in"/}
    dir=$(dirname "$rel")
    stem=$(basename "${file%.*}")
    want=$out/$dir/$stem-$n.png
    if [ "$stem" = f ]; then
        [ ! -e "$want" ] || fail "the broken file has an output"
        grep -qxF "$file" "$jobdir"/failed/*.txt || fail "f.png is in no failed list"
    else
        [ -s "$want" ] || fail "no output $want"
        "$tool" "$file" fft -o "$work/single.png" -q
        cmp -s "$work/single.png" "$want" || fail "$want differs from a run of its own"
    fi
    n=$((n + 1))
done <"$manifest"
[ "$(find "$out" -name '*.png' | wc -l)" -eq 8 ] || fail "outputs: $(find "$out" -name '*.png')"
[ ! -e "$out/late-9.png" ]

# A task cancelled after its first file: the rest of its share has no
# output, no row and no line in its done list. --resume submits the shares
# not done (that one and the one whose file fails), and the rerun redoes
# only what is missing.
broken_task=$(grep -lxF "$in/f.png" "$jobdir"/chunks/*.txt | sed 's|.*/||; s|\.txt||')
lost=0
[ "$broken_task" != 0 ] || lost=2
rows_full=$(wc -l <"$jobdir/tables/$lost/stats.csv")
head -n 1 "$jobdir/done/$lost.txt" >"$work/kept" && mv "$work/kept" "$jobdir/done/$lost.txt"
head -n 2 "$jobdir/tables/$lost/stats.csv" >"$work/kept" && mv "$work/kept" "$jobdir/tables/$lost/stats.csv"
lost_outputs=()
while IFS= read -r file; do
    lost_outputs+=("$(find "$out" -name "$(basename "${file%.*}")-*.png")")
done < <(tail -n +2 "$jobdir/chunks/$lost.txt")
rm "${lost_outputs[@]}"
"$submit" --resume "$jobdir" 2>"$work/resume.err" || fail "resume: $(cat "$work/resume.err")"
want_array=--array=$(printf '%s\n' "$lost" "$broken_task" | sort -n | paste -sd,)
grep -qx -- "$want_array" "$CALLS/2" || fail "resubmitted $(grep -- --array "$CALLS/2"), not $want_array"
SLURM_ARRAY_TASK_ID=$lost "$src/tools/quvo-slurm-task" "$jobdir" 2>"$work/again.err" || fail "rerun: $(cat "$work/again.err")"
for o in "${lost_outputs[@]}"; do [ -s "$o" ] || fail "the lost output $o was not made again"; done
grep -q "^3 files: 2 done, 1 skipped, 0 failed" "$jobdir/summary/$lost.txt" || fail "summary: $(cat "$jobdir/summary/$lost.txt")"
[ "$(wc -l <"$jobdir/tables/$lost/stats.csv")" -eq "$rows_full" ] || fail "rows: $(cat "$jobdir/tables/$lost/stats.csv")"

# The collector: one table with a row for each file done, in manifest order;
# the failed list; the shares not done named.
status=0
"$src/tools/quvo-slurm-collect" "$jobdir" 2>"$work/collect.err" || status=$?
[ "$status" -eq 1 ] || fail "collector exit $status: $(cat "$work/collect.err")"
head -n 1 "$out/stats.csv" | grep -q '^input,count,mean' || fail "table header: $(head -n 1 "$out/stats.csv")"
[ "$(wc -l <"$out/stats.csv")" -eq 9 ] || fail "table: $(cat "$out/stats.csv")"
cmp -s <(tail -n +2 "$out/stats.csv" | cut -d, -f1) <(grep -vxF "$in/f.png" "$manifest") ||
    fail "table rows: $(cut -d, -f1 "$out/stats.csv")"
[ "$(cat "$jobdir/failed.txt")" = "$in/f.png" ] || fail "failed: $(cat "$jobdir/failed.txt")"
grep -q "^9 files: 8 done, 1 failed, 0 not run" "$jobdir/summary.txt" || fail "summary: $(cat "$jobdir/summary.txt")"
grep -q "^shares not done: $broken_task$" "$jobdir/summary.txt"

# A list as the source; a task that is not one of the array's is refused.
printf '%s\n' "$in/a.png" "sub/g.png" >"$in/list.txt"
"$submit" --dry-run --tasks 1 "$in/list.txt" "$work/o4" fft -o '{reldir}/{stem}.png' 2>/dev/null
[ "$(cat "$work"/o4/quvo-job-*/manifest.txt)" = "$in/a.png"$'\n'"$in/sub/g.png" ]
status=0
SLURM_ARRAY_TASK_ID=3 "$src/tools/quvo-slurm-task" "$jobdir" 2>/dev/null || status=$?
[ "$status" -eq 2 ]
echo "slurm scripts without a cluster: ok"
