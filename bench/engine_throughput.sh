#!/usr/bin/env bash
# Measures the extraction run's throughput beside `cat FILE > /dev/null` on
# the same page-cached input: makes a 1 GiB input with about 2,000 embedded
# MIDI files, warms the page cache, runs cat and ferrolan alternately, prints
# the medians, MB/s and the ratio, and checks every output against the
# generator's list. Builds nothing; run by hand.
#
#   bench/engine_throughput.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build; WORK_DIR to a temporary directory, removed at
# the end (a given one is kept, and its input reused when it is there).
# RUNS (default 5), SIZE (bytes, default 1 GiB) and COUNT (default 2000)
# may be set in the environment.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-5}
size=${SIZE:-1073741824}
count=${COUNT:-2000}
for tool in ferrolan make_demo; do
  if [ ! -x "$build/$tool" ]; then
    echo "no $build/$tool: build first (cmake --build $build)" >&2
    exit 1
  fi
done

if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

if [ ! -f in.dat ] || [ ! -f list.txt ] || [ "$(stat -c %s in.dat)" != "$size" ]; then
  start=$(date +%s%N)
  "$build/make_demo" in.dat --size "$size" --count "$count" --seed 1 --list list.txt
  echo "input: $size bytes, $(wc -l < list.txt) MIDI files, made in" \
    "$(( ($(date +%s%N) - start) / 1000000 )) ms"
fi

# Warm the page cache, twice so that nothing of the first pass is still on
# its way in.
cat in.dat > /dev/null
cat in.dat > /dev/null

elapsed_ns() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(( end - start ))
}

run_cat() { cat in.dat > /dev/null; }
run_ferrolan() {
  rm -rf out
  mkdir out
  # The program reads its parameters as DOS words: relative paths, and an
  # output parameter ending in a backslash names the output directory.
  local rc=0
  "$build/ferrolan" in.dat 'out\' < /dev/null > run.log 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "ferrolan ended with exit code $rc:" >&2
    cat run.log >&2
    exit 1
  fi
}

cat_times=()
run_times=()
for ((i = 1; i <= runs; i++)); do
  cat_times+=("$(elapsed_ns run_cat)")
  run_times+=("$(elapsed_ns run_ferrolan)")
  printf 'run %d: cat %6.3f s   ferrolan %6.3f s\n' "$i" \
    "$(echo "${cat_times[-1]} / 1000000000" | bc -l)" \
    "$(echo "${run_times[-1]} / 1000000000" | bc -l)"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cat_median=$(median "${cat_times[@]}")
run_median=$(median "${run_times[@]}")
awk -v size="$size" -v c="$cat_median" -v f="$run_median" 'BEGIN {
  printf "median of %s runs on %d bytes:\n", "'"$runs"'", size
  printf "  cat       %7.3f s  %9.1f MB/s\n", c / 1e9, size / (c / 1e9) / 1e6
  printf "  ferrolan  %7.3f s  %9.1f MB/s\n", f / 1e9, size / (f / 1e9) / 1e6
  printf "  ferrolan takes %.2f times as long as cat\n", f / c
}'

# Every listed file, in order, byte for byte, and nothing else.
expected=$(wc -l < list.txt)
found=$(find out -maxdepth 1 -type f | wc -l)
bad=0
k=0
while read -r offset length; do
  k=$((k + 1))
  name=$(printf 'out/%08d.MID' "$k")
  if [ ! -f "$name" ] || [ "$(stat -c %s "$name")" != "$length" ] ||
    ! cmp -s -i "$offset:0" -n "$length" in.dat "$name"; then
    echo "output $name differs from the input at $offset (+$length)" >&2
    bad=$((bad + 1))
  fi
done < list.txt
if [ "$found" -ne "$expected" ] || [ "$bad" -ne 0 ]; then
  echo "check FAILED: $found outputs for $expected listed files, $bad wrong" >&2
  exit 1
fi
echo "check: all $expected outputs equal their listed input bytes"
