#!/usr/bin/env bash
# A folder through the Slurm scripts on a running single-node Slurm, beside
# one quvo-tool batch on the same number of CPUs: files per second from
# submission to the end of the last task (squeue polled every 0.1 s; the
# collector's run after it is timed apart), and for the batch its whole run
# under taskset. Outputs of both are compared byte for byte. Fastest of
# ROUNDS, interleaved.
#
#   bench/slurm_throughput.sh INPUT_DIR [TASKS] [ROUNDS] [BUILD_DIR]   (default 8 tasks of 1 CPU, 3, build/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
in=$(realpath "$1")
tasks=${2:-8}
rounds=${3:-3}
tool=$(cd "${4:-$here/../build}" && pwd)/tools/quvo-tool
export QUVO_TOOL=$tool
work=$(mktemp -d /tmp/quvo-slurm-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
files=$(find "$in" -maxdepth 1 -name '*.png' | wc -l)
find "$in" -maxdepth 1 -name '*.png' | LC_ALL=C sort >"$work/list.txt"
now() { date +%s.%N; }
rate() { awk -v n="$files" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f %.2f\n", n / (e - s), e - s }'; }
batch=() slurm=() collect=()
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/batch" "$work/slurm"
    start=$(now)
    taskset -c "0-$((tasks - 1))" "$tool" --inputs-from "$work/list.txt" --jobs "$tasks" fft -o "$work/batch/{stem}.png" -q
    batch+=("$(rate "$start" "$(now)")")

    start=$(now)
    "$here/../tools/quvo-slurm-submit" --tasks "$tasks" "$in" "$work/slurm" fft -o '{stem}.png' 2>"$work/submit.err"
    read -r array collector < "$(ls -d "$work"/slurm/quvo-job-*)/jobs"
    while [ -n "$(squeue -h -j "$array" 2>/dev/null)" ]; do sleep 0.1; done
    slurm+=("$(rate "$start" "$(now)")")
    start=$(now)
    while [ -n "$(squeue -h -j "$collector" 2>/dev/null)" ]; do sleep 0.1; done
    collect+=("$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f\n", e - s }')")
    cmp -s <(cd "$work/batch" && ls) <(cd "$work/slurm" && ls *.png) || { echo "outputs differ in names" >&2; exit 1; }
    for f in "$work"/batch/*.png; do cmp -s "$f" "$work/slurm/${f##*/}" || { echo "$f differs" >&2; exit 1; }; done
    grep -q "^$files files: $files done, 0 failed" "$work"/slurm/quvo-job-*/summary.txt || { cat "$work"/slurm/quvo-job-*/summary.txt; exit 1; }
done
best() { sort -k1,1nr | head -n 1; }
b=$(printf '%s\n' "${batch[@]}" | best)
s=$(printf '%s\n' "${slurm[@]}" | best)
echo "files=$files tasks=$tasks"
echo "batch_files_per_s,batch_s=$b"
echo "slurm_files_per_s,slurm_s=$s"
echo "collector_after_s=$(printf '%s\n' "${collect[@]}" | sort -n | head -n 1)"
awk -v b="${b%% *}" -v s="${s%% *}" 'BEGIN { printf "batch/slurm=%.2f\n", b / s }'
