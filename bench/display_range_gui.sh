#!/bin/bash
# The Display Range dialog opened in the workbench as a user opens it (Ctrl+Shift+C on an
# 8192 x 8192 image), timed from the key to the dialog's window, with a screenshot.
#
#   xvfb-run -a -s '-screen 0 1600x1000x24' bench/display_range_gui.sh BUILD_DIR IMAGE SHOT.png
set -u
build=$(cd "${1:-build}" && pwd)
image=$2
shot=${3:-shot.png}
"$build/shell/quvo" "$image" &
pid=$!
sleep 20
xdotool mousemove 200 250 click 1
sleep 1
t0=$(date +%s.%N)
xdotool key --clearmodifiers ctrl+shift+c
for i in $(seq 1 200); do
  if xdotool search --name "^Display Range" >/dev/null 2>&1; then break; fi
  sleep 0.02
done
t1=$(date +%s.%N)
echo "dialog seen after $(echo "$t1 - $t0" | bc) s (loop $i)"
sleep 1
import -window root "$shot"
kill $pid
