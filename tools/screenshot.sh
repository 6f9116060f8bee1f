#!/usr/bin/env bash
# Takes the README's picture again: the program run on the demo input with
# the visual dump, in a real xterm of 80 x 24 (its default size) on a virtual X display (Xvfb),
# captured once the run has ended and its panel stands on the screen.
#   tools/screenshot.sh [BUILD_DIR] [OUT.png]
# BUILD_DIR (default build) must hold ferrolan and demo.dat; OUT defaults to
# docs/panel.png. Installs xvfb, xterm, x11-apps (xwd), netpbm and a
# monospaced font when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
out=${2:-docs/panel.png}

tools/install_packages.sh xvfb xterm x11-apps netpbm fonts-dejavu-core

for f in ferrolan demo.dat; do
  [ -e "$build_dir/$f" ] || { echo "screenshot: $build_dir/$f is missing; build first" >&2; exit 1; }
done
binary=$(realpath "$build_dir/ferrolan")
work=$(mktemp -d)
xvfb_pid=
xterm_pid=
cleanup() {
  [ -z "$xterm_pid" ] || kill "$xterm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build_dir/demo.dat" "$work/"
mkdir "$work/songs"

# Xvfb picks a free display and names it on the descriptor given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n1 "$work/display")"

# The run's own shell stays open after the program so the panel can be read.
LC_ALL=C.UTF-8 DISPLAY=$display xterm -T ferrolan-shot -geometry 80x24+0+0 \
  -fa 'DejaVu Sans Mono' -fs 11 -bg black -fg '#c0c0c0' -bc -b 4 +sb \
  -e sh -c "cd '$work' && '$binary' demo.dat songs/ /V; touch '$work/done'; exec sleep 600" &
xterm_pid=$!
for _ in $(seq 200); do
  [ -e "$work/done" ] && break
  sleep 0.1
done
[ -e "$work/done" ] || { echo "screenshot: the run did not end" >&2; exit 1; }
sleep 0.5
DISPLAY=$display xwd -silent -name ferrolan-shot > "$work/shot.xwd"
xwdtopnm "$work/shot.xwd" 2>/dev/null | pnmquant 32 2>/dev/null | pnmtopng -compression 9 > "$out"
echo "screenshot: wrote $out ($(stat -c %s "$out") bytes)"
