#!/usr/bin/env bash
# Measures the extraction run against `cat FILE > /dev/null` on the same
# page-cached input, and prints a table of medians and ratios with the
# target beside each:
#
#   1. standard output not a terminal: at most 2.5 times cat; and at most
#      0.25 s per GiB, a quarter of what a general file carver takes here
#      (about 1 s per GiB; that figure is taken as given, no carver is run);
#   2. live in a terminal (a pseudo-terminal read by tmux, 80 x 25): at most
#      1.15 times the run without a terminal, the 375 ms of the closing
#      trill not counted;
#   3. with /V, live in a terminal: at most 1.3 times the run without /V;
#   4. peak resident memory for a 1 MiB and a 4 GiB input (sparse, with a
#      few files in it) within 1 MiB of each other, and under 16 MiB;
#   5. every embedded file found byte for byte in every run.
#
# Makes the inputs (1 GiB with about 2,000 embedded MIDI files, by
# make_demo), warms the page cache, runs each command RUNS times in rounds
# that alternate the commands, checks the outputs of every run against the
# generator's list, and deletes the inputs at the end. Builds nothing; run
# by hand (configure the build with -DCMAKE_BUILD_TYPE=Release):
#
#   bench/perf_compare.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build; WORK_DIR to a new temporary directory,
# removed at the end (a given one is kept, and its 1 GiB input reused).
# RUNS (default 7), SIZE (bytes, default 1 GiB) and COUNT (default 2000)
# may be set in the environment. Installs tmux, python3 and GNU time when
# they are missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-7}
size=${SIZE:-1073741824}
count=${COUNT:-2000}
trill_ns=375000000
for tool in ferrolan make_demo; do
  if [ ! -x "$build/$tool" ]; then
    echo "no $build/$tool: build first (cmake --build $build)" >&2
    exit 1
  fi
done
"$repo/tools/install_packages.sh" tmux python3 time

if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
  keep_input=1
else
  work=$(mktemp -d)
  keep_input=0
fi
sock="ferrolan-bench-$$"
cleanup() {
  tmux -L "$sock" kill-server 2> /dev/null || true
  rm -rf "$work/out" "$work/small.dat" "$work/small.txt" "$work/huge.dat" "$work/huge.txt" \
    "$work/times" "$work/tty_run.sh" "$work/tty_size.txt" "$work/tmux.conf" "$work/peak.txt" \
    "$work/run.log"
  if [ "$keep_input" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"
echo "work directory $work; $(df -h --output=avail . | tail -1 | tr -d ' ') free there"

if [ ! -f in.dat ] || [ ! -f list.txt ] || [ "$(stat -c %s in.dat)" != "$size" ]; then
  "$build/make_demo" in.dat --size "$size" --count "$count" --seed 1 --list list.txt
fi
echo "input: $size bytes, $(wc -l < list.txt) embedded MIDI files"

# Every listed file, in order, byte for byte, and nothing else in out/.
check_outputs() { # DATA LIST
  python3 - "$1" "$2" << 'EOF'
import os, sys
data, listing = sys.argv[1], sys.argv[2]
expected = [tuple(map(int, line.split())) for line in open(listing) if line.strip()]
names = sorted(os.listdir("out"))
bad = []
with open(data, "rb") as source:
    for k, (offset, length) in enumerate(expected, 1):
        name = "out/%08d.MID" % k
        source.seek(offset)
        want = source.read(length)
        try:
            got = open(name, "rb").read()
        except OSError:
            got = None
        if got != want:
            bad.append(name)
if len(names) != len(expected) or bad:
    print("check FAILED: %d outputs for %d listed files; wrong: %s"
          % (len(names), len(expected), " ".join(bad[:5])), file=sys.stderr)
    sys.exit(1)
EOF
}

# The time of one command in nanoseconds, taken the same way for every
# command: by a shell around it.
timed() { # FILE COMMAND...
  local file=$1
  shift
  bash -c 's=$(date +%s%N); "$@"; e=$(date +%s%N); echo $((e - s)) > "$0"' "$file" "$@"
}

run_cat() { timed times cat in.dat > /dev/null; }

# Output not a terminal: the final screen goes to a file, keys from /dev/null.
run_plain() {
  rm -rf out && mkdir out
  # The parameters are DOS words: a trailing backslash names the directory.
  timed times "$build/ferrolan" in.dat 'out\' < /dev/null > run.log 2>&1
  check_outputs in.dat list.txt
}

# Live in an 80 x 25 pseudo-terminal that tmux reads and renders; the
# terminal's size is noted, for a smaller one would leave the panel undrawn.
printf 'set -g status off\n' > tmux.conf
cat > tty_run.sh << EOF
stty size > tty_size.txt
s=\$(date +%s%N)
'$build/ferrolan' in.dat 'out\\' "\$@"
e=\$(date +%s%N)
echo \$((e - s)) > times
tmux -L '$sock' wait-for -S done
EOF
run_tty() { # [/V]
  rm -rf out && mkdir out
  rm -f times tty_size.txt
  tmux -L "$sock" -f tmux.conf new-session -d -x 80 -y 25 -s bench -c "$work" "bash tty_run.sh $*"
  timeout 600 tmux -L "$sock" wait-for done
  tmux -L "$sock" kill-server 2> /dev/null || true
  if [ ! -s times ] || [ "$(cat tty_size.txt)" != "25 80" ]; then
    echo "the run in tmux saw a terminal of $(cat tty_size.txt 2> /dev/null) rows and columns," \
      "or left no time" >&2
    exit 1
  fi
  check_outputs in.dat list.txt
}

# Warm the page cache, twice so that nothing of the first pass is still on
# its way in; one run of each kind first, untimed, warms the rest.
cat in.dat > /dev/null
cat in.dat > /dev/null
run_plain
run_tty

declare -A samples
names=(cat plain tty ttyV)
for ((i = 1; i <= runs; i++)); do
  # Each round in another order, so that no command always follows another.
  order=("${names[@]:i%4}" "${names[@]:0:i%4}")
  line="round $i:"
  for name in "${order[@]}"; do
    case $name in
      cat) run_cat ;;
      plain) run_plain ;;
      tty) run_tty ;;
      ttyV) run_tty /V ;;
    esac
    samples[$name]+="$(cat times) "
    line+=$(printf '  %s %.3f s' "$name" "$(echo "$(cat times) / 1000000000" | bc -l)")
  done
  echo "$line"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cat_ns=$(median "${samples[cat]}")
plain_ns=$(median "${samples[plain]}")
tty_ns=$(median "${samples[tty]}")
ttyv_ns=$(median "${samples[ttyV]}")

# Peak memory: a small input and a sparse 4 GiB one with files near its
# start, middle and end (the files of the small input, copied in).
"$build/make_demo" small.dat --size 1048576 --count 3 --seed 2 --list small.txt
huge=$((4 * 1024 * 1024 * 1024))
truncate -s 0 huge.dat
truncate -s "$huge" huge.dat
: > huge.txt
for at in 0 $((huge / 2 + 12345)) $((huge - 2 * 1048576)); do
  while read -r offset length; do
    dd if=small.dat of=huge.dat bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes \
      skip="$offset" count="$length" seek=$((at + offset)) conv=notrunc status=none
    echo "$((at + offset)) $length" >> huge.txt
  done < small.txt
done
peak_kib() { # DATA LIST
  rm -rf out && mkdir out
  /usr/bin/time -f '%M' -o peak.txt "$build/ferrolan" "$1" 'out\' < /dev/null > run.log 2>&1
  check_outputs "$1" "$2"
  cat peak.txt
}
small_kib=$(peak_kib small.dat small.txt)
huge_kib=$(peak_kib huge.dat huge.txt)

awk -v runs="$runs" -v size="$size" -v c="$cat_ns" -v p="$plain_ns" -v t="$tty_ns" \
  -v v="$ttyv_ns" -v trill="$trill_ns" -v small="$small_kib" -v huge="$huge_kib" 'BEGIN {
  gib = size / 1073741824
  tt = t - trill
  vv = v - trill
  verdict = "%-6s"
  printf "\nmedians of %d runs, %.2f GiB page-cached input, side by side in one run\n", runs, gib
  printf "  cat FILE > /dev/null          %7.3f s\n", c / 1e9
  printf "  ferrolan, output not a tty    %7.3f s\n", p / 1e9
  printf "  ferrolan, live in tmux        %7.3f s  (%.3f s without the trill)\n", t / 1e9, tt / 1e9
  printf "  ferrolan /V, live in tmux     %7.3f s  (%.3f s without the trill)\n", v / 1e9, vv / 1e9
  printf "\n%-46s %9s %11s  %s\n", "target", "measured", "bound", "result"
  row("1. not a tty / cat", p / c, 2.5, "x")
  row("1. not a tty, s per GiB (carver 1 s/GiB / 4)", p / 1e9 / gib, 0.25, "s")
  row("2. live in tmux / not a tty (trill excluded)", tt / p, 1.15, "x")
  row("3. /V live / live (trill excluded)", vv / tt, 1.3, "x")
  printf "%-46s %6d KiB %7d KiB  %s\n", "4. peak memory, 1 MiB input", small, 16384, \
    small < 16384 ? "pass" : "FAIL"
  printf "%-46s %6d KiB %7d KiB  %s\n", "4. peak memory, 4 GiB input", huge, 16384, \
    huge < 16384 ? "pass" : "FAIL"
  d = huge - small
  if (d < 0) d = -d
  printf "%-46s %6d KiB %7d KiB  %s\n", "4. difference", d, 1024, d <= 1024 ? "pass" : "FAIL"
  printf "%-46s %10s %11s  %s\n", "5. every file byte for byte, every run", "yes", "", "pass"
}
function row(name, value, bound, unit) {
  printf "%-46s %8.3f%s %10.2f%s  %s\n", name, value, unit, bound, unit, value <= bound ? "pass" : "FAIL"
}'
