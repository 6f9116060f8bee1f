#!/usr/bin/env bash
# Measures the extraction run against the floor of a carve and against
# `cat FILE > /dev/null`, and prints a table of medians and ratios with the
# target beside each:
#
#   1. standard output not a terminal: at most 1.10 times the floor, the
#      program of our own (carve_floor) that already knows where every file
#      lies, reads the input once with the same read size and writes the
#      listed ranges to numbered files; beside it the ratio to cat (at most
#      2.5) and the time per GiB (at most 0.25 s, a quarter of what a general
#      file carver takes here, about 1 s per GiB, taken as given);
#   2. live in a terminal (a pseudo-terminal read by tmux, 80 x 25): at most
#      1.15 times the run without a terminal, the 375 ms of the closing
#      trill not counted; with /V at most 1.3 times the run without /V;
#   3. the worst case, inputs where every position is a candidate of a
#      signature's first bytes ("MT" repeated while searching; FF 2F
#      repeated, and FF 2F 00 "MTrk" repeated, while a file is open): at most
#      1.5 times the plain input's time per GiB; beside it each one's ratio
#      to its own floor;
#   4. cold reads, the page cache dropped before every run (as root only;
#      skipped otherwise): at most 1.1 times cat on the same file; beside it
#      the floor, cold too, against cat and against the program;
#   5. 100,000 small MIDI files: the time per output of the last thousand at
#      most 1.2 times that of the first thousand (output_clock notes when
#      each output appears), and peak memory under 16 MiB;
#   6. peak resident memory for a 1 MiB and a 4 GiB input (sparse, with a
#      few files in it) within 1 MiB of each other, and under 16 MiB;
#   7. every embedded file found byte for byte in every run.
#
# Makes the inputs (1 GiB with about 2,000 embedded MIDI files, by
# make_demo), warms the page cache, runs each command RUNS times in rounds
# that alternate the commands, checks the outputs of every run against the
# generator's list, and deletes the inputs at the end. Builds nothing; run
# by hand, never in CI (configure the build with -DCMAKE_BUILD_TYPE=Release):
#
#   bench/perf_compare.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build; WORK_DIR to a new temporary directory,
# removed at the end (a given one is kept, and its inputs reused).
# RUNS (default 7), SIZE (bytes, default 1 GiB), COUNT (default 2000),
# WORST_SIZE (default 256 MiB), COLD_RUNS (default 5), MANY (default
# 100000) and MANY_RUNS (default 3) may be set in the environment; a part
# whose count is 0 is left out. Installs tmux, python3 and GNU time when
# they are missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-7}
size=${SIZE:-1073741824}
count=${COUNT:-2000}
worst_size=${WORST_SIZE:-268435456}
cold_runs=${COLD_RUNS:-5}
many=${MANY:-100000}
many_runs=${MANY_RUNS:-3}
trill_ns=375000000
for tool in ferrolan make_demo carve_floor output_clock; do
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
clock_pid=
cleanup() {
  tmux -L "$sock" kill-server 2> /dev/null || true
  if [ -n "$clock_pid" ]; then kill "$clock_pid" 2> /dev/null || true; fi
  rm -rf "$work/out" "$work/small.dat" "$work/small.txt" "$work/huge.dat" "$work/huge.txt" \
    "$work/times" "$work/tty_run.sh" "$work/tty_size.txt" "$work/tmux.conf" "$work/peak.txt" \
    "$work/run.log" "$work/clock.txt" "$work/clock.log"
  if [ "$keep_input" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"
echo "work directory $work; $(df -h --output=avail . | tail -1 | tr -d ' ') free there"

if [ ! -f in.dat ] || [ ! -f list.txt ] || [ "$(stat -c %s in.dat)" != "$size" ]; then
  "$build/make_demo" in.dat --size "$size" --count "$count" --seed 1 --list list.txt
fi
echo "input: $size bytes, $(wc -l < list.txt) embedded MIDI files"
worst_kinds=()
if [ "$worst_size" -gt 0 ]; then worst_kinds=(mt ff2f eot-mtrk); fi
for kind in "${worst_kinds[@]}"; do
  if [ ! -f "worst-$kind.dat" ] || [ "$(stat -c %s "worst-$kind.dat")" != "$worst_size" ]; then
    "$build/make_demo" "worst-$kind.dat" --worst "$kind" --size "$worst_size" \
      --list "worst-$kind.txt"
  fi
done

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

run_cat() { timed times cat "${1:-in.dat}" > /dev/null; }

# The floor: the listed ranges carved by a program that knows them.
run_floor() { # [DATA LIST [--whole]]
  rm -rf out && mkdir out
  timed times "$build/carve_floor" "${1:-in.dat}" "${2:-list.txt}" out ${3:+"$3"}
  check_outputs "${1:-in.dat}" "${2:-list.txt}"
}

# Output not a terminal: the final screen goes to a file, keys from /dev/null.
run_plain() { # [DATA LIST]
  rm -rf out && mkdir out
  # The parameters are DOS words: a trailing backslash names the directory.
  timed times "$build/ferrolan" "${1:-in.dat}" 'out\' < /dev/null > run.log 2>&1
  check_outputs "${1:-in.dat}" "${2:-list.txt}"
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

run_named() { # NAME
  case $1 in
    cat) run_cat ;;
    floor) run_floor ;;
    floorWhole) run_floor in.dat list.txt --whole ;;
    plain) run_plain ;;
    tty) run_tty ;;
    ttyV) run_tty /V ;;
    worst-*) run_plain "$1.dat" "$1.txt" ;;
    floor-worst-*) run_floor "${1#floor-}.dat" "${1#floor-}.txt" ;;
  esac
}

# Warm the page cache, twice so that nothing of the first pass is still on
# its way in; one run of each kind first, untimed, warms the rest.
cat in.dat > /dev/null
cat in.dat > /dev/null
for kind in "${worst_kinds[@]}"; do cat "worst-$kind.dat" > /dev/null; done
run_plain
run_floor
run_tty

# One round: each named command once, in the order given, its time added
# to the samples in the array named; with drop=1 the page cache is dropped
# before each command.
run_round() { # LABEL ARRAY NAME...
  local label=$1 name
  local -n into=$2
  shift 2
  local line="$label:"
  for name in "$@"; do
    if [ "${drop:-0}" = 1 ]; then
      sync
      echo 3 > /proc/sys/vm/drop_caches
    fi
    run_named "$name"
    into[$name]+="$(cat times) "
    line+=$(printf ' %s %.3f' "$name" "$(echo "$(cat times) / 1000000000" | bc -l)")
  done
  echo "$line"
}

declare -A samples
names=(cat floor floorWhole plain tty ttyV)
for kind in "${worst_kinds[@]}"; do
  names+=("worst-$kind")
  # A file open to the end of the input: all of it is written.
  if [ "$kind" != mt ]; then names+=("floor-worst-$kind"); fi
done
for ((i = 1; i <= runs; i++)); do
  # Each round in another order, so that no command always follows another.
  shift_by=$((i % ${#names[@]}))
  order=("${names[@]:shift_by}" "${names[@]:0:shift_by}")
  run_round "round $i" samples "${order[@]}"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cat_ns=$(median "${samples[cat]}")
floor_ns=$(median "${samples[floor]}")
floorw_ns=$(median "${samples[floorWhole]}")
plain_ns=$(median "${samples[plain]}")
tty_ns=$(median "${samples[tty]}")
ttyv_ns=$(median "${samples[ttyV]}")
worst_rows=""
for kind in "${worst_kinds[@]}"; do
  w=$(median "${samples[worst-$kind]}")
  f=0
  if [ "$kind" != mt ]; then f=$(median "${samples[floor-worst-$kind]}"); fi
  worst_rows+="$kind $w $f;"
done

# Cold reads: the page cache dropped before each run, cat, the floor and
# the program in turn. Needs root; dropping the cache slows everyone on the machine for
# a moment, so it is done here only.
cold_cat=0
cold_plain=0
cold_floor=0
if [ "$cold_runs" -gt 0 ] && [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
  declare -A cold
  for ((i = 1; i <= cold_runs; i++)); do
    order=(cat floor plain)
    if [ $((i % 2)) = 0 ]; then order=(plain floor cat); fi
    drop=1 run_round "cold round $i" cold "${order[@]}"
  done
  cold_cat=$(median "${cold[cat]}")
  cold_plain=$(median "${cold[plain]}")
  cold_floor=$(median "${cold[floor]}")
  cat in.dat > /dev/null
elif [ "$cold_runs" -gt 0 ]; then
  echo "cold reads skipped: dropping the page cache needs root"
fi

# Many outputs: the time each output appears, from the clock's watch.
many_first=0
many_last=0
many_kib=0
if [ "$many" -ge 2000 ] && [ "$many_runs" -gt 0 ]; then
  if [ ! -f many.dat ] || [ "$(wc -l < many.txt)" != "$many" ]; then
    "$build/make_demo" many.dat --size $((many * 1536)) --count "$many" --seed 3 --list many.txt
  fi
  cat many.dat > /dev/null
  firsts=""
  lasts=""
  peaks=""
  for ((i = 1; i <= many_runs; i++)); do
    rm -rf out && mkdir out
    rm -f clock.txt clock.log
    "$build/output_clock" out "$many" clock.txt > clock.log &
    clock_pid=$!
    while ! grep -q ready clock.log 2> /dev/null; do sleep 0.05; done
    /usr/bin/time -f '%M' -o peak.txt "$build/ferrolan" many.dat 'out\' < /dev/null > run.log 2>&1
    wait "$clock_pid"
    clock_pid=
    check_outputs many.dat many.txt
    read -r first last < <(awk -v n="$many" '{ t[$1] = $2 }
      END { printf "%d %d\n", (t[1001] - t[1]) / 1000, (t[n] - t[n - 1000]) / 1000 }' clock.txt)
    firsts+="$first "
    lasts+="$last "
    peaks+="$(cat peak.txt) "
    echo "many round $i: first thousand $((first / 1000)) us, last thousand" \
      "$((last / 1000)) us per output, peak $(cat peak.txt) KiB"
  done
  many_first=$(median "$firsts")
  many_last=$(median "$lasts")
  many_kib=$(median "$peaks")
fi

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

awk -v runs="$runs" -v size="$size" -v c="$cat_ns" -v f="$floor_ns" -v fw="$floorw_ns" -v p="$plain_ns" \
  -v t="$tty_ns" -v v="$ttyv_ns" -v trill="$trill_ns" -v small="$small_kib" -v huge="$huge_kib" \
  -v worst="$worst_rows" -v wsize="$worst_size" -v coldc="$cold_cat" -v coldp="$cold_plain" \
  -v coldf="$cold_floor" \
  -v cruns="$cold_runs" -v mfirst="$many_first" -v mlast="$many_last" -v mkib="$many_kib" \
  -v many="$many" -v mruns="$many_runs" 'BEGIN {
  gib = size / 1073741824
  wgib = wsize / 1073741824
  tt = t - trill
  vv = v - trill
  printf "\nmedians of %d runs, %.2f GiB page-cached input, side by side in one run\n", runs, gib
  printf "  cat FILE > /dev/null          %7.3f s\n", c / 1e9
  printf "  floor (carve_floor)           %7.3f s\n", f / 1e9
  printf "  floor, whole files (--whole)  %7.3f s\n", fw / 1e9
  printf "  ferrolan, output not a tty    %7.3f s\n", p / 1e9
  printf "  ferrolan, live in tmux        %7.3f s  (%.3f s without the trill)\n", t / 1e9, tt / 1e9
  printf "  ferrolan /V, live in tmux     %7.3f s  (%.3f s without the trill)\n", v / 1e9, vv / 1e9
  nw = split(worst, rows, ";")
  for (k = 1; k < nw; k++) {
    split(rows[k], r, " ")
    wt[k] = r[2]; wf[k] = r[3]; wk[k] = r[1]
    printf "  worst case %-9s %.2f GiB   %7.3f s", r[1], wgib, r[2] / 1e9
    if (r[3] > 0) printf "  (its floor %.3f s)", r[3] / 1e9
    printf "\n"
  }
  printf "\n%-50s %9s %11s  %s\n", "target", "measured", "bound", "result"
  row("1. not a tty / floor", p / f, 1.10, "x")
  info("1. not a tty / floor writing whole files", p / fw, "x")
  row("1. not a tty / cat", p / c, 2.5, "x")
  row("1. not a tty, s per GiB (carver 1 s/GiB / 4)", p / 1e9 / gib, 0.25, "s")
  row("2. live in tmux / not a tty (trill excluded)", tt / p, 1.15, "x")
  row("2. /V live / live (trill excluded)", vv / tt, 1.3, "x")
  for (k = 1; k < nw; k++) {
    row("3. worst " wk[k] " per GiB / plain per GiB", (wt[k] / wgib) / (p / gib), 1.5, "x")
    if (wf[k] > 0) info("3. worst " wk[k] " / its own floor", wt[k] / wf[k], "x")
  }
  if (coldc > 0) {
    row("4. cold: not a tty / cat (" cruns " runs each)", coldp / coldc, 1.1, "x")
    info("4. cold: floor / cat", coldf / coldc, "x")
    info("4. cold: not a tty / floor", coldp / coldf, "x")
  }
  if (mfirst > 0) {
    row("5. " many " outputs: last / first thousand", mlast / mfirst, 1.2, "x")
    printf "%-50s %6d KiB %7d KiB  %s\n", "5. " many " outputs: peak memory", mkib, 16384, \
      mkib < 16384 ? "pass" : "FAIL"
  }
  printf "%-50s %6d KiB %7d KiB  %s\n", "6. peak memory, 1 MiB input", small, 16384, \
    small < 16384 ? "pass" : "FAIL"
  printf "%-50s %6d KiB %7d KiB  %s\n", "6. peak memory, 4 GiB input", huge, 16384, \
    huge < 16384 ? "pass" : "FAIL"
  d = huge - small
  if (d < 0) d = -d
  printf "%-50s %6d KiB %7d KiB  %s\n", "6. difference", d, 1024, d <= 1024 ? "pass" : "FAIL"
  printf "%-50s %10s %11s  %s\n", "7. every file byte for byte, every run", "yes", "", "pass"
}
function row(name, value, bound, unit) {
  printf "%-50s %8.3f%s %10.2f%s  %s\n", name, value, unit, bound, unit, value <= bound ? "pass" : "FAIL"
}
function info(name, value, unit) {
  printf "%-50s %8.3f%s %11s  %s\n", name, value, unit, "none", "(for reference)"
}'
