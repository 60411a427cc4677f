#!/usr/bin/env bash
# quvo-tool against its peers on whole jobs, side by side in one run:
#   - the FFT command on a 4096 x 4096 BMP against numpy + scipy.fft with 8
#     workers and with 1 (bench/fft_command.py), with peak memory per pixel;
#   - reading and writing 8192 x 8192 BMP and IMG files with no operation
#     against OpenCV's imread/imwrite (bench/io_opencv.py; PGM for IMG), with
#     every core (the default) and with QUVO_THREADS=1 and 8, on the disk
#     and again on tmpfs.
#
#   bench/end_to_end.sh [BUILD_DIR]        (default build/)
#
# Needs hyperfine, GNU time and python3-numpy, -scipy, -opencv (the
# benchmark packages of scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(cd "${1:-$here/../build}" && pwd)/tools/quvo-tool
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
$py "$here/make_images.py" "$work" 4096 8192

echo "== FFT command, 4096 x 4096 (QUVO_THREADS=8 against 8 and 1 scipy workers)"
hyperfine -N -w 1 -r 7 \
    -n quvo-tool "env QUVO_THREADS=8 $tool $work/in4096.bmp fft -o $work/q.bmp" \
    -n scipy-8 "$py $here/fft_command.py $work/in4096.bmp $work/p.bmp 8" \
    -n scipy-1 "$py $here/fft_command.py $work/in4096.bmp $work/p1.bmp 1"

peak() {  # bytes per pixel of the peak resident size
    local kb
    kb=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1)
    awk -v kb="$kb" -v px="$PIXELS" 'BEGIN { printf "%.1f bytes per pixel (%d KiB)\n", kb * 1024 / px, kb }'
}
PIXELS=$((4096 * 4096))
echo "== peak memory, FFT command, 4096 x 4096"
printf 'quvo-tool: '; peak env QUVO_THREADS=8 "$tool" "$work/in4096.bmp" fft -o "$work/q.bmp"
printf 'scipy-8:   '; peak "$py" "$here/fft_command.py" "$work/in4096.bmp" "$work/p.bmp" 8
PIXELS=$((8192 * 8192))
echo "== peak memory, plain copy, 8192 x 8192 BMP"
printf 'quvo-tool: '; peak "$tool" "$work/in8192.bmp" -o "$work/q.bmp"
printf 'opencv:    '; peak "$py" "$here/io_opencv.py" "$work/in8192.bmp" "$work/o.bmp"

# quvo-tool makes every file it writes durable (a sync before the rename
# over the old one); OpenCV's imwrite returns with the bytes still in the
# page cache. On the disk that sync is part of quvo-tool's time; on tmpfs
# (/dev/shm, where there is one) neither side waits for a disk.
copies() {  # DIR: the folder holding the 8192 x 8192 inputs, outputs beside them
    local d=$1
    echo "== read and write, 8192 x 8192, in $d"
    hyperfine -N -w 1 -r 7 \
        -n quvo-bmp "$tool $d/in8192.bmp -o $d/q.bmp" \
        -n quvo-bmp-1 "env QUVO_THREADS=1 $tool $d/in8192.bmp -o $d/q.bmp" \
        -n quvo-bmp-8 "env QUVO_THREADS=8 $tool $d/in8192.bmp -o $d/q.bmp" \
        -n opencv-bmp "$py $here/io_opencv.py $d/in8192.bmp $d/o.bmp" \
        -n quvo-img "$tool $d/in8192.img -o $d/q.img" \
        -n quvo-img-1 "env QUVO_THREADS=1 $tool $d/in8192.img -o $d/q.img" \
        -n quvo-img-8 "env QUVO_THREADS=8 $tool $d/in8192.img -o $d/q.img" \
        -n opencv-pgm "$py $here/io_opencv.py $d/in8192.pgm $d/o.pgm"
    # OpenCV's own calls without Python's start and the import of cv2, which
    # the runs above include: the fastest of 7.
    echo "== OpenCV imread + imwrite alone, 8192 x 8192, in $d, fastest of 7"
    local f best
    for f in bmp pgm; do
        best=$(for _ in 1 2 3 4 5 6 7; do "$py" "$here/io_opencv.py" "$d/in8192.$f" "$d/o.$f" --time; done | sort -n | head -1)
        echo "opencv-$f (calls only): $best s"
    done
}
copies "$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d -p /dev/shm)
    trap 'rm -rf "$work" "$shm"' EXIT
    cp "$work"/in8192.* "$shm"/
    copies "$shm"
fi
echo "== python3 with cv2 imported and nothing done"
hyperfine -N -w 1 -r 7 -n opencv-start "$py -c 'import cv2'"
