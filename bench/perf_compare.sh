#!/usr/bin/env bash
# Measures the extraction run against the floors of a carve, against
# `cat FILE > /dev/null` and against dd, and prints a table of medians and
# ratios with the bound beside each:
#
#   1. standard output not a terminal: at most 1.10 times the floor, the
#      program of our own (carve_floor) that already knows where every file
#      lies, reads the input once with the same read size and writes the
#      listed ranges to numbered files; at most 1.0 times the floor that
#      keeps every file whole as the program does (unnamed, linked under its
#      number when complete, in the same aligned pieces); beside them the
#      ratio to cat (at most 2.5) and the time per GiB (at most 0.25 s, a
#      quarter of what a general file carver takes here, about 1 s per GiB,
#      taken as given);
#   2. the same on an input of real MIDI files, taken from Debian's packages
#      and cycled to COUNT files among filler: at most 1.0 times its floor
#      writing whole files;
#   3. live in a terminal (a pseudo-terminal read by tmux, 80 x 25): at most
#      1.15 times the run without a terminal, the 375 ms of the closing
#      trill not counted; with /V at most 1.3 times the run without /V;
#   4. the worst case, inputs where every position is a candidate of a
#      signature's first bytes ("MT" repeated while searching; FF 2F
#      repeated, and FF 2F 00 "MTrk" repeated, while a file is open): at most
#      1.5 times the plain input's time per GiB, and at most 1.3 times its
#      own floor (one that only reads, or that reads and writes the one
#      output);
#   5. converting (--convert, which also finds MUS, XMI, HMP, HMI and CMF
#      pieces): the plain input at most 1.1 times the run without it;
#      "FORM" repeated and "MUS" 1A repeated at most 1.3 times the floor that
#      only reads; inputs of headers that pass their probes and convert to
#      nothing (a CMF header every 512 bytes, an HMP one every 1024, an HMI
#      one every 512, a CMF one every 16, and CMF headers every 512 bytes
#      whose music reads on to the end of the input) at most 2.0 times that
#      floor; "n/a (no --convert)" while the program does not know the word;
#   6. cold reads, the page cache dropped before every run (as root only;
#      skipped otherwise): at most 1.1 times cat on the same file; beside it
#      the floor, cold too, against cat and against the program;
#   7. a sparse image (SPARSE_SIZE, 40 GiB, three files in small data
#      extents at a fortieth, half way and 1 MiB before the end): at most
#      0.05 times `dd bs=1M` over the same file, which a run reaches only by
#      passing the holes over (SEEK_DATA, SEEK_HOLE); skipped where the
#      file system does not tell holes apart;
#   8. an input larger than memory: LARGE_SIZE (4 GiB) read with the page
#      cache held to CGROUP_MEMORY (768 MiB) by a memory cgroup, the input
#      dropped from the cache before every run: at most 1.1 times dd, as for
#      cold reads (as root only, and where a memory cgroup can be made);
#   9. 100,000 small MIDI files: the time per output of the last thousand at
#      most 1.2 times that of the first thousand (output_clock notes when
#      each output appears), and peak memory under 16 MiB;
#  10. peak resident memory for a 1 MiB and a 4 GiB input (sparse, with a
#      few files in it) within 1 MiB of each other, and under 16 MiB; and
#      converting one HMI piece of 128 tracks (62.5 MiB, one song of about
#      100 MiB): at most the piece and 32 MiB, as a song is written a track
#      at a time (only with --convert);
#  11. every embedded file found byte for byte in every run;
#  12. --unpack on a tar.gz of the 1 GiB input: at most 1.15 times the
#      decompression alone (gzip -dc > /dev/null);
#  13. -r over a folder of FOLDER (10,000) small files of 2 KiB without music,
#      in 100 subfolders: at most 1.5 times cat of them all; beside it, for
#      reference, a folder of as many holding one MIDI file each, which the
#      run writes out (10,000 outputs), against cat of them.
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
# removed at the end (a given one is kept, and its inputs reused). In the
# environment: RUNS (default 7), SIZE (bytes, default 1 GiB), COUNT
# (default 2000), REAL_COUNT (default 2000), REAL_SIZE (default 1 GiB),
# WORST_SIZE (default 256 MiB), COLD_RUNS (default 5), SPARSE_SIZE (default
# 40 GiB), SPARSE_RUNS (default 3), LARGE_SIZE (default 4 GiB), LARGE_RUNS
# (default 5), CGROUP_MEMORY (default 768M), MANY (default 100000) and
# MANY_RUNS (default 3), UNPACK_RUNS (default 5), FOLDER (default 10000)
# and FOLDER_RUNS (default 5); a part whose count (or SPARSE_SIZE) is 0 is
# left out. PIN=N runs every timed command on processor N alone (taskset -c
# N), the program's read-ahead thread then left out as on any machine of one
# processor, so that the pinned figures show the single thread's cost.
# FLOOR_WRITES=1 adds the floor's other ways of writing (copied, as-read,
# kernel) to the rounds, to show which is the cheapest. Installs tmux,
# python3 and GNU time when they are missing; the real MIDI files come from
# Debian's packages (openttd-openmsx, planetblupi-music-midi, pianobooster,
# solfege), downloaded and unpacked, not installed, into FERROLAN_BENCH_MIDI
# (default ~/.cache/ferrolan-bench-midi).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-7}
size=${SIZE:-1073741824}
count=${COUNT:-2000}
real_count=${REAL_COUNT:-2000}
real_size=${REAL_SIZE:-1073741824}
worst_size=${WORST_SIZE:-268435456}
cold_runs=${COLD_RUNS:-5}
sparse_size=${SPARSE_SIZE:-42949672960}
sparse_runs=${SPARSE_RUNS:-3}
large_size=${LARGE_SIZE:-4294967296}
large_runs=${LARGE_RUNS:-5}
cgroup_memory=${CGROUP_MEMORY:-768M}
many=${MANY:-100000}
many_runs=${MANY_RUNS:-3}
floor_writes=${FLOOR_WRITES:-0}
unpack_runs=${UNPACK_RUNS:-5}
folder_files=${FOLDER:-10000}
folder_runs=${FOLDER_RUNS:-5}
pin=${PIN:-}
pinned=()
if [ -n "$pin" ]; then pinned=(taskset -c "$pin"); fi
midi_cache=${FERROLAN_BENCH_MIDI:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrolan-bench-midi}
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
cgroup_dir=
cleanup() {
  tmux -L "$sock" kill-server 2> /dev/null || true
  if [ -n "$clock_pid" ]; then kill "$clock_pid" 2> /dev/null || true; fi
  if [ -n "$cgroup_dir" ]; then rmdir "$cgroup_dir" 2> /dev/null || true; fi
  # The sparse image is made afresh each time: its few files are quick to
  # plant, and its zero pages must not stay in the cache.
  rm -rf "$work/out" "$work/small.dat" "$work/small.txt" "$work/huge.dat" "$work/huge.txt" \
    "$work/sparse.dat" "$work/sparse.txt" "$work/none.txt" \
    "$work/times" "$work/tty_run.sh" "$work/tty_size.txt" "$work/tmux.conf" "$work/peak.txt" \
    "$work/run.log" "$work/clock.txt" "$work/clock.log" "$work/folder.list" "$work/quiet.list"
  if [ "$keep_input" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"
echo "work directory $work; $(df -h --output=avail . | tail -1 | tr -d ' ') free there"
if [ -n "$pin" ]; then echo "every timed command pinned to processor $pin (taskset)"; fi
echo "machine: $(nproc) processors, $(free -g | awk '/^Mem:/ { print $2 }') GiB," \
  "Linux $(uname -r), $(df --output=fstype . | tail -1) here; load $(cut -d' ' -f1-3 /proc/loadavg)"

# An input is made again only when it is missing or of another size.
make_input() { # DATA LIST SIZE MAKE_DEMO_OPTIONS...
  local data=$1 list=$2 bytes=$3
  shift 3
  if [ ! -f "$data" ] || [ ! -f "$list" ] || [ "$(stat -c %s "$data")" != "$bytes" ]; then
    "$build/make_demo" "$data" --size "$bytes" --list "$list" "$@"
  fi
}

make_input in.dat list.txt "$size" --count "$count" --seed 1
echo "input: $size bytes, $(wc -l < list.txt) embedded MIDI files"
: > none.txt # the list of a floor that only reads

# Real MIDI files from Debian's packages, unpacked (not installed) once
# into the cache; "" when they cannot be had.
real_midi_dir() {
  local packages=(openttd-openmsx planetblupi-music-midi pianobooster solfege)
  local p updated=0
  mkdir -p "$midi_cache/debs"
  for p in "${packages[@]}"; do
    [ -f "$midi_cache/$p/.unpacked" ] && continue
    rm -f "$midi_cache/debs/${p}"_*.deb
    if ! (cd "$midi_cache/debs" && apt-get -qq -o APT::Sandbox::User="$(id -un)" download "$p") \
      > "$midi_cache/$p.log" 2>&1; then
      if [ "$updated" = 0 ] && [ "$(id -u)" = 0 ]; then
        apt-get update -qq > /dev/null 2>&1 || true
        updated=1
      fi
      if ! (cd "$midi_cache/debs" && apt-get -qq -o APT::Sandbox::User="$(id -un)" download "$p") \
        > "$midi_cache/$p.log" 2>&1; then
        echo "cannot download $p (see $midi_cache/$p.log)" >&2
        return
      fi
    fi
    rm -rf "${midi_cache:?}/$p"
    dpkg-deb -x "$midi_cache/debs/${p}"_*.deb "$midi_cache/$p"
    rm -f "$midi_cache/debs/${p}"_*.deb
    touch "$midi_cache/$p/.unpacked"
  done
  # One directory of the files alone, each named after its package and its
  # own directory, so that no two collide.
  if [ ! -f "$midi_cache/files/.complete" ]; then
    rm -rf "$midi_cache/files"
    mkdir -p "$midi_cache/files"
    for p in "${packages[@]}"; do
      find "$midi_cache/$p" -type f \( -iname '*.mid' -o -iname '*.midi' \) -print0 |
        while IFS= read -r -d '' file; do
          cp "$file" "$midi_cache/files/$p-$(basename "$(dirname "$file")")-$(basename "$file")"
        done
    done
    touch "$midi_cache/files/.complete"
  fi
  echo "$midi_cache/files"
}
real=0
if [ "$real_count" -gt 0 ]; then
  midi_dir=$(real_midi_dir)
  if [ -n "$midi_dir" ]; then
    make_input real.dat real.txt "$real_size" --from "$midi_dir" --count "$real_count" --seed 4
    real=1
    echo "real input: $real_size bytes, $(wc -l < real.txt) files cycled from" \
      "$(find "$midi_dir" -type f \( -iname '*.mid' -o -iname '*.midi' \) | wc -l) real ones" \
      "($(awk '{ if (min == "" || $2 < min) min = $2; if ($2 > max) max = $2 }
        END { print min " to " max " bytes" }' real.txt))"
  else
    echo "real MIDI input skipped: the packages could not be had"
  fi
fi

worst_kinds=()
if [ "$worst_size" -gt 0 ]; then worst_kinds=(mt ff2f eot-mtrk); fi
for kind in "${worst_kinds[@]}"; do
  if [ ! -f "worst-$kind.dat" ] || [ "$(stat -c %s "worst-$kind.dat")" != "$worst_size" ]; then
    "$build/make_demo" "worst-$kind.dat" --worst "$kind" --size "$worst_size" \
      --list "worst-$kind.txt"
  fi
done
"$build/make_demo" small.dat --size 1048576 --count 3 --seed 2 --list small.txt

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

# Whether the program knows --convert: a run with it over the small input
# ends well (one that does not know it stops at a bad parameter, exit 4).
convert=0
all_convert_kinds=(form mus cmf-headers hmp-headers hmi-headers cmf-dense cmf-long)
rm -rf out && mkdir out
if "$build/ferrolan" --convert small.dat 'out\' < /dev/null > run.log 2>&1; then
  convert=1
  for kind in "${all_convert_kinds[@]}"; do
    if [ "$worst_size" -gt 0 ] && { [ ! -f "worst-$kind.dat" ] ||
      [ "$(stat -c %s "worst-$kind.dat")" != "$worst_size" ]; }; then
      "$build/make_demo" "worst-$kind.dat" --worst "$kind" --size "$worst_size" \
        --list "worst-$kind.txt"
    fi
  done
else
  echo "converting rows n/a: the program does not know --convert (its run: $(tail -c 200 run.log | tr -s '\n ' ' '))"
fi
convert_kinds=()
if [ "$convert" = 1 ] && [ "$worst_size" -gt 0 ]; then convert_kinds=("${all_convert_kinds[@]}"); fi

# The time of one command in nanoseconds, taken the same way for every
# command: by a shell around it.
timed() { # FILE COMMAND...
  local file=$1
  shift
  bash -c 's=$(date +%s%N); "$@"; e=$(date +%s%N); echo $((e - s)) > "$0"' "$file" \
    ${pinned[@]+"${pinned[@]}"} "$@"
}

run_cat() { timed times cat "${1:-in.dat}" > /dev/null; }

# The floor: the listed ranges carved by a program that knows them.
run_floor() { # [DATA LIST [OPTION...]]
  local data=${1:-in.dat} list=${2:-list.txt}
  shift $(($# < 2 ? $# : 2))
  rm -rf out && mkdir out
  timed times "$build/carve_floor" "$data" "$list" out "$@"
  check_outputs "$data" "$list"
}

# Output not a terminal: the final screen goes to a file, keys from /dev/null.
run_plain() { # [DATA LIST [HOST_WORD...]]
  local data=${1:-in.dat} list=${2:-list.txt}
  shift $(($# < 2 ? $# : 2))
  rm -rf out && mkdir out
  # The parameters are DOS words: a trailing backslash names the directory.
  timed times "$build/ferrolan" "$@" "$data" 'out\' < /dev/null > run.log 2>&1
  check_outputs "$data" "$list"
}

# Live in an 80 x 25 pseudo-terminal that tmux reads and renders; the
# terminal's size is noted, for a smaller one would leave the panel undrawn.
printf 'set -g status off\n' > tmux.conf
cat > tty_run.sh << EOF
stty size > tty_size.txt
s=\$(date +%s%N)
${pin:+taskset -c $pin }'$build/ferrolan' in.dat 'out\\' "\$@"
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
    floorWhole-*) run_floor in.dat list.txt --whole --writes "${1#floorWhole-}" ;;
    plain) run_plain ;;
    convert) run_plain in.dat list.txt --convert ;;
    tty) run_tty ;;
    ttyV) run_tty /V ;;
    real) run_plain real.dat real.txt ;;
    realFloorWhole) run_floor real.dat real.txt --whole ;;
    worst-form | worst-mus | worst-cmf-* | worst-hmp-* | worst-hmi-*)
      run_plain "$1.dat" "$1.txt" --convert
      ;;
    worst-*) run_plain "$1.dat" "$1.txt" ;;
    floorRead-worst-*) run_floor "${1#floorRead-}.dat" none.txt ;;
    floor-worst-*) run_floor "${1#floor-}.dat" "${1#floor-}.txt" --whole ;;
  esac
}

# Warm the page cache, twice so that nothing of the first pass is still on
# its way in; one run of each kind first, untimed, warms the rest.
warm() {
  local file
  for file in in.dat in.dat "$@"; do cat "$file" > /dev/null; done
}
warm_inputs=()
if [ "$real" = 1 ]; then warm_inputs+=(real.dat); fi
for kind in "${worst_kinds[@]}" "${convert_kinds[@]}"; do warm_inputs+=("worst-$kind.dat"); done
warm "${warm_inputs[@]}"
if [ "$runs" -gt 0 ]; then
  run_plain
  run_floor
  run_tty
fi

# One round: each named command once, in the order given, its time added
# to the samples in the array named; with drop=1 the page cache is dropped
# before each command.
# Runs each named command once, through run_named (or the function named
# by runner), and adds its time to ARRAY; drop=1 drops the page cache first.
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
    "${runner:-run_named}" "$name"
    into[$name]+="$(cat times) "
    line+=$(printf ' %s %.3f' "$name" "$(echo "$(cat times) / 1000000000" | bc -l)")
  done
  echo "$line (load $(cut -d' ' -f1 /proc/loadavg))"
}

declare -A samples
names=(cat floor floorWhole plain tty ttyV)
if [ "$floor_writes" = 1 ]; then names+=(floorWhole-copied floorWhole-as-read floorWhole-kernel); fi
if [ "$real" = 1 ]; then names+=(real realFloorWhole); fi
if [ "$convert" = 1 ]; then names+=(convert); fi
for kind in "${worst_kinds[@]}"; do
  names+=("worst-$kind")
  # A file open to the end of the input: all of it is written.
  if [ "$kind" = mt ]; then names+=(floorRead-worst-mt); else names+=("floor-worst-$kind"); fi
done
for kind in "${convert_kinds[@]}"; do names+=("worst-$kind" "floorRead-worst-$kind"); done
for ((i = 1; i <= runs; i++)); do
  # Each round in another order, so that no command always follows another.
  shift_by=$((i % ${#names[@]}))
  order=("${names[@]:shift_by}" "${names[@]:0:shift_by}")
  run_round "round $i" samples "${order[@]}"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A med
if [ "$runs" -gt 0 ]; then
  for name in "${names[@]}"; do med[$name]=$(median "${samples[$name]}"); done
fi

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

# Drops a file's pages from the page cache (clean ones; no root needed).
evict() { dd if="$1" iflag=nocache count=0 status=none; }

# Plants the listed files of small.dat into DATA at the given offsets,
# each one's offset in small.dat added; LIST gets where they went.
plant() { # DATA LIST AT...
  local data=$1 list=$2 at offset length k=0
  shift 2
  : > "$list"
  for at in "$@"; do
    read -r offset length < <(sed -n "$((k % $(wc -l < small.txt) + 1))p" small.txt)
    dd if=small.dat of="$data" bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes \
      skip="$offset" count="$length" seek="$at" conv=notrunc status=none
    echo "$at $length" >> "$list"
    k=$((k + 1))
  done
}

# A sparse image: holes but for three small data extents, each with a file.
sparse_dd=0
sparse_plain=0
sparse_why=
# A size of 0 leaves the part out, as a count of 0 does; the files lie a
# 40th of the way in, halfway and 1 MiB before the end, apart only from
# 4 MiB on.
if [ "$sparse_runs" -gt 0 ] && [ "$sparse_size" -gt 0 ] && [ "$sparse_size" -lt $((4 << 20)) ]; then
  sparse_why="SPARSE_SIZE $sparse_size is below 4 MiB, too small to hold its three files apart"
elif [ "$sparse_runs" -gt 0 ] && [ "$sparse_size" -gt 0 ]; then
  # Whether SEEK_DATA passes a hole over here: on a file system that
  # cannot tell, the whole file is data and the row would mean nothing.
  if python3 - << 'EOF'; then
import os, sys
fd = os.open("probe.dat", os.O_RDWR | os.O_CREAT | os.O_TRUNC)
try:
    os.ftruncate(fd, 8 << 20)
    os.pwrite(fd, b"x", 4 << 20)
    os.fsync(fd)
    sys.exit(0 if os.lseek(fd, 0, os.SEEK_DATA) >= 1 << 20 else 1)
except OSError:
    sys.exit(1)
finally:
    os.close(fd)
    os.unlink("probe.dat")
EOF
    truncate -s 0 sparse.dat
    truncate -s "$sparse_size" sparse.dat
    plant sparse.dat sparse.txt $((sparse_size / 40 + 777)) $((sparse_size / 2 + 777)) \
      $((sparse_size - 1048576 + 777))
    echo "sparse image: $sparse_size bytes, $(du -k sparse.dat | cut -f1) KiB on disk," \
      "files at $(cut -d' ' -f1 sparse.txt | tr '\n' ' ')"
    run_named_sparse() {
      case $1 in
        dd) timed times dd if=sparse.dat of=/dev/null bs=1M status=none ;;
        plain) run_plain sparse.dat sparse.txt ;;
      esac
    }
    declare -A sparse
    # One of each first, untimed: the first read of a hole fills the cache
    # with zero pages, which costs more than the reads after it.
    run_named_sparse dd
    run_named_sparse plain
    for ((i = 1; i <= sparse_runs; i++)); do
      order=(dd plain)
      if [ $((i % 2)) = 0 ]; then order=(plain dd); fi
      runner=run_named_sparse run_round "sparse round $i" sparse "${order[@]}"
    done
    sparse_dd=$(median "${sparse[dd]}")
    sparse_plain=$(median "${sparse[plain]}")
    # Its zero pages would push the other inputs out.
    evict sparse.dat
    rm -f sparse.dat
    warm "${warm_inputs[@]}"
  else
    sparse_why="the file system here does not tell holes apart (SEEK_DATA)"
  fi
fi

# A memory cgroup holding the page cache to CGROUP_MEMORY: a child of the
# script's own cgroup, removed at the end. cgroup v2 where it has the
# memory controller, else v1's.
cgroup_why=
make_cgroup() {
  if [ "$(id -u)" != 0 ]; then
    cgroup_why="a memory cgroup needs root"
    return
  fi
  local v2 v1 own
  v2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
  if [ -n "$v2" ] && grep -qw memory "$v2/cgroup.controllers" 2> /dev/null; then
    own=$v2$(sed -n 's/^0:://p' /proc/self/cgroup)
    if ! grep -qw memory "$own/cgroup.subtree_control" 2> /dev/null &&
      ! echo +memory > "$own/cgroup.subtree_control" 2> /dev/null; then
      cgroup_why="the memory controller cannot be given to a child of $own"
      return
    fi
    mkdir "$own/ferrolan-bench-$$" || return
    cgroup_dir=$own/ferrolan-bench-$$
    echo "$cgroup_memory" > "$cgroup_dir/memory.max"
    echo 0 > "$cgroup_dir/memory.swap.max" 2> /dev/null || true
    return
  fi
  v1=$(awk '$3 == "cgroup" && $4 ~ /(^|,)memory(,|$)/ { print $2; exit }' /proc/mounts)
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3; exit }' /proc/self/cgroup)
  if [ -z "$v1" ] || [ ! -w "$v1$own" ]; then
    cgroup_why="no memory cgroup to make here"
    return
  fi
  mkdir "$v1$own/ferrolan-bench-$$" || return
  cgroup_dir=$v1$own/ferrolan-bench-$$
  echo "$cgroup_memory" | numfmt --from=iec > "$cgroup_dir/memory.limit_in_bytes"
}
large_dd=0
large_plain=0
if [ "$large_runs" -gt 0 ]; then
  make_cgroup
  if [ -n "$cgroup_dir" ]; then
    make_input large.dat large.txt "$large_size" --seed 5
    # The command moves itself into the cgroup and becomes the one timed.
    in_cgroup=(bash -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$cgroup_dir")
    run_named_large() {
      evict large.dat
      case $1 in
        dd) timed times "${in_cgroup[@]}" dd if=large.dat of=/dev/null bs=1M status=none ;;
        plain)
          rm -rf out && mkdir out
          sync
          timed times "${in_cgroup[@]}" "$build/ferrolan" large.dat 'out\' < /dev/null \
            > run.log 2>&1
          check_outputs large.dat large.txt
          ;;
      esac
    }
    declare -A large
    for ((i = 1; i <= large_runs; i++)); do
      order=(dd plain)
      if [ $((i % 2)) = 0 ]; then order=(plain dd); fi
      runner=run_named_large run_round "larger than memory round $i" large "${order[@]}"
    done
    large_dd=$(median "${large[dd]}")
    large_plain=$(median "${large[plain]}")
    evict large.dat
  fi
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

# --unpack: a tar.gz of the input, against the decompression alone; the
# outputs are those of the input itself.
unpack_gz=0
unpack_plain=0
if [ "$unpack_runs" -gt 0 ]; then
  if [ ! -f in.tar.gz ] || [ in.tar.gz -ot in.dat ]; then tar -cf - in.dat | gzip -6 > in.tar.gz; fi
  gz_samples=""
  unpack_samples=""
  for ((i = 1; i <= unpack_runs; i++)); do
    timed times gzip -dc in.tar.gz > /dev/null
    gz=$(cat times)
    gz_samples+="$gz "
    rm -rf out && mkdir out
    timed times "$build/ferrolan" --unpack in.tar.gz 'out\' < /dev/null > run.log 2>&1
    check_outputs in.dat list.txt
    unpack_samples+="$(cat times) "
    awk -v i="$i" -v g="$gz" -v t="$(cat times)" \
      'BEGIN { printf "unpack round %d: gzip -dc %.3f s, ferrolan --unpack %.3f s\n", i, g / 1e9, t / 1e9 }'
  done
  unpack_gz=$(median "$gz_samples")
  unpack_plain=$(median "$unpack_samples")
fi

# -r: FOLDER small files, each filler and one MIDI file, cut from one input
# at the ends of its files, so that the folder in name order is that input
# and its list holds; and as many of filler alone, which cost the run what
# walking and reading them costs.
folder_cat=0
folder_plain=0
quiet_cat=0
quiet_plain=0
if [ "$folder_files" -gt 0 ]; then
  if [ ! -d quiet ] || [ "$(find quiet -type f | wc -l)" != "$folder_files" ]; then
    rm -rf quiet
    python3 - "$folder_files" << 'EOF'
import os, sys
filler = bytes((k * 7919) % 251 for k in range(2048))
for k in range(int(sys.argv[1])):
    os.makedirs("quiet/d%03d" % (k // 100), exist_ok=True)
    with open("quiet/d%03d/f%05d.dat" % (k // 100, k), "wb") as out:
        out.write(filler)
EOF
  fi
  find quiet -type f | sort > quiet.list
  if [ ! -f folder.dat ] || [ "$(wc -l < folder.txt)" != "$folder_files" ] || [ ! -d folder ]; then
    "$build/make_demo" folder.dat --size $((folder_files * 2048)) --count "$folder_files" --seed 4 \
      --list folder.txt
    rm -rf folder
    python3 - folder.dat folder.txt << 'EOF'
import os, sys
data = open(sys.argv[1], "rb").read()
ends = [sum(map(int, line.split())) for line in open(sys.argv[2]) if line.strip()]
ends[-1] = len(data)
start = 0
for k, end in enumerate(ends):
    os.makedirs("folder/d%03d" % (k // 100), exist_ok=True)
    with open("folder/d%03d/f%05d.dat" % (k // 100, k), "wb") as out:
        out.write(data[start:end])
    start = end
EOF
  fi
  find folder -type f | sort > folder.list
  xargs cat < folder.list > /dev/null
  xargs cat < quiet.list > /dev/null
  cat_samples=""
  folder_samples=""
  quiet_cat_samples=""
  quiet_samples=""
  for ((i = 1; i <= folder_runs; i++)); do
    timed times xargs cat < quiet.list > /dev/null
    c=$(cat times)
    quiet_cat_samples+="$c "
    rm -rf out && mkdir out
    timed times "$build/ferrolan" -r quiet 'out\' < /dev/null > run.log 2>&1
    if [ -n "$(ls out)" ]; then
      echo "check FAILED: outputs from a folder without music" >&2
      exit 1
    fi
    quiet_samples+="$(cat times) "
    awk -v i="$i" -v c="$c" -v t="$(cat times)" \
      'BEGIN { printf "folder round %d, no music: cat %.3f s, ferrolan -r %.3f s\n", i, c / 1e9, t / 1e9 }'
    timed times xargs cat < folder.list > /dev/null
    c=$(cat times)
    cat_samples+="$c "
    rm -rf out && mkdir out
    timed times "$build/ferrolan" -r folder 'out\' < /dev/null > run.log 2>&1
    check_outputs folder.dat folder.txt
    folder_samples+="$(cat times) "
    awk -v i="$i" -v c="$c" -v t="$(cat times)" \
      'BEGIN { printf "folder round %d, a song each: cat %.3f s, ferrolan -r %.3f s\n", i, c / 1e9, t / 1e9 }'
  done
  folder_cat=$(median "$cat_samples")
  folder_plain=$(median "$folder_samples")
  quiet_cat=$(median "$quiet_cat_samples")
  quiet_plain=$(median "$quiet_samples")
fi

# Peak memory: the small input and a sparse 4 GiB one with its files near
# the start, the middle and the end.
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
song_kib=0
song_bytes=65536000
if [ "$convert" = 1 ]; then
  [ -f hmi-song.dat ] && [ "$(stat -c %s hmi-song.dat)" = "$song_bytes" ] ||
    "$build/make_demo" hmi-song.dat --worst hmi-song --size "$song_bytes"
  rm -rf out && mkdir out
  /usr/bin/time -f '%M' -o peak.txt "$build/ferrolan" --convert hmi-song.dat 'out\' \
    < /dev/null > run.log 2>&1
  if [ "$(find out -type f | wc -l)" != 1 ]; then
    echo "the HMI piece did not convert to one song" >&2
    exit 1
  fi
  song_kib=$(cat peak.txt)
  rm -rf out hmi-song.dat
fi

# --- The table ---
gib=$(awk -v s="$size" 'BEGIN { print s / 1073741824 }')
wgib=$(awk -v s="$worst_size" 'BEGIN { print s / 1073741824 }')
sec() { awk -v n="$1" 'BEGIN { printf "%7.3f s", n / 1e9 }'; }
row() { # NAME VALUE BOUND UNIT
  awk -v name="$1" -v value="$2" -v bound="$3" -v unit="$4" 'BEGIN {
    printf "%-54s %8.3f%s %10.2f%s  %s\n", name, value, unit, bound, unit,
      value <= bound ? "pass" : "FAIL" }'
}
info() { # NAME VALUE UNIT
  awk -v name="$1" -v value="$2" -v unit="$3" 'BEGIN {
    printf "%-54s %8.3f%s %11s  %s\n", name, value, unit, "none", "(for reference)" }'
}
na() { # NAME BOUND UNIT WHY
  printf '%-54s %9s %10.2f%s  n/a (%s)\n' "$1" "" "$2" "$3" "$4"
}
kib_row() { # NAME VALUE BOUND
  awk -v name="$1" -v value="$2" -v bound="$3" 'BEGIN {
    printf "%-54s %6d KiB %7d KiB  %s\n", name, value, bound, value <= bound ? "pass" : "FAIL" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
per_gib() { awk -v t="$1" -v g="$2" -v pt="$3" -v pg="$4" 'BEGIN { print (t / g) / (pt / pg) }'; }

echo
if [ "$runs" -gt 0 ]; then
  p=${med[plain]}
  echo "medians of $runs runs, $gib GiB page-cached input, side by side in one run"
  echo "  cat FILE > /dev/null              $(sec "${med[cat]}")"
  echo "  floor (carve_floor)               $(sec "${med[floor]}")"
  echo "  floor, whole files (--whole)      $(sec "${med[floorWhole]}")"
  for how in copied as-read kernel; do
    if [ -n "${med[floorWhole-$how]:-}" ]; then
      printf '  floor, whole files, %-13s %s\n' "$how" "$(sec "${med[floorWhole-$how]}")"
    fi
  done
  echo "  ferrolan, output not a tty        $(sec "$p")"
  echo "  ferrolan, live in tmux            $(sec "${med[tty]}")  ($(sec $((med[tty] - trill_ns))) without the trill)"
  echo "  ferrolan /V, live in tmux         $(sec "${med[ttyV]}")  ($(sec $((med[ttyV] - trill_ns))) without the trill)"
  if [ "$real" = 1 ]; then
    echo "  real MIDI input, not a tty        $(sec "${med[real]}")  (its floor, whole files, $(sec "${med[realFloorWhole]}"))"
  fi
  if [ "$convert" = 1 ]; then echo "  ferrolan --convert, not a tty     $(sec "${med[convert]}")"; fi
  for kind in "${worst_kinds[@]}" "${convert_kinds[@]}"; do
    floor_name=floor-worst-$kind
    [ -n "${med[$floor_name]:-}" ] || floor_name=floorRead-worst-$kind
    printf '  worst case %-9s %.2f GiB     %s  (its floor %s)\n' "$kind" "$wgib" \
      "$(sec "${med[worst-$kind]}")" "$(sec "${med[$floor_name]}")"
  done
fi
if [ "$sparse_plain" -gt 0 ]; then
  echo "  sparse image, dd bs=1M            $(sec "$sparse_dd")  (ferrolan $(sec "$sparse_plain"))"
fi
if [ "$large_plain" -gt 0 ]; then
  echo "  larger than memory, dd bs=1M      $(sec "$large_dd")  (ferrolan $(sec "$large_plain"))"
fi

printf '\n%-54s %9s %11s  %s\n' "target" "measured" "bound" "result"
if [ "$runs" -gt 0 ]; then
  row "1. not a tty / floor" "$(ratio "$p" "${med[floor]}")" 1.10 x
  row "1. not a tty / floor writing whole files" "$(ratio "$p" "${med[floorWhole]}")" 1.0 x
  row "1. not a tty / cat" "$(ratio "$p" "${med[cat]}")" 2.5 x
  row "1. not a tty, s per GiB (carver 1 s/GiB / 4)" "$(awk -v p="$p" -v g="$gib" 'BEGIN { print p / 1e9 / g }')" 0.25 s
  info "1. floor writing whole files / floor" "$(ratio "${med[floorWhole]}" "${med[floor]}")" x
  for how in copied as-read kernel; do
    if [ -n "${med[floorWhole-$how]:-}" ]; then
      info "1. floor whole, $how / gathered" "$(ratio "${med[floorWhole-$how]}" "${med[floorWhole]}")" x
    fi
  done
  if [ "$real" = 1 ]; then
    row "2. real MIDI files: not a tty / floor, whole files" \
      "$(ratio "${med[real]}" "${med[realFloorWhole]}")" 1.0 x
  else
    na "2. real MIDI files: not a tty / floor, whole files" 1.0 x "no real MIDI files"
  fi
  row "3. live in tmux / not a tty (trill excluded)" "$(ratio $((med[tty] - trill_ns)) "$p")" 1.15 x
  row "3. /V live / live (trill excluded)" \
    "$(ratio $((med[ttyV] - trill_ns)) $((med[tty] - trill_ns)))" 1.3 x
  for kind in "${worst_kinds[@]}"; do
    row "4. worst $kind per GiB / plain per GiB" \
      "$(per_gib "${med[worst-$kind]}" "$wgib" "$p" "$gib")" 1.5 x
    floor_name=floor-worst-$kind
    [ -n "${med[$floor_name]:-}" ] || floor_name=floorRead-worst-$kind
    row "4. worst $kind / its own floor" "$(ratio "${med[worst-$kind]}" "${med[$floor_name]}")" 1.3 x
  done
  if [ "$convert" = 1 ]; then
    row "5. --convert / plain run" "$(ratio "${med[convert]}" "$p")" 1.1 x
    for kind in "${convert_kinds[@]}"; do
      bound=1.3
      case $kind in cmf-* | hmp-* | hmi-*) bound=2.0 ;; esac
      row "5. worst $kind --convert / floor that only reads" \
        "$(ratio "${med[worst-$kind]}" "${med[floorRead-worst-$kind]}")" "$bound" x
    done
  else
    na "5. --convert / plain run" 1.1 x "no --convert"
    na "5. worst form --convert / floor that only reads" 1.3 x "no --convert"
    na "5. worst mus --convert / floor that only reads" 1.3 x "no --convert"
  fi
fi
if [ "$cold_cat" -gt 0 ]; then
  row "6. cold: not a tty / cat ($cold_runs runs each)" "$(ratio "$cold_plain" "$cold_cat")" 1.1 x
  info "6. cold: floor / cat" "$(ratio "$cold_floor" "$cold_cat")" x
  info "6. cold: not a tty / floor" "$(ratio "$cold_plain" "$cold_floor")" x
fi
if [ "$sparse_plain" -gt 0 ]; then
  row "7. sparse $((sparse_size >> 30)) GiB image: not a tty / dd ($sparse_runs runs)" \
    "$(ratio "$sparse_plain" "$sparse_dd")" 0.05 x
elif [ -n "$sparse_why" ]; then
  na "7. sparse image: not a tty / dd" 0.05 x "$sparse_why"
fi
if [ "$large_plain" -gt 0 ]; then
  row "8. $((large_size >> 30)) GiB, cache held to $cgroup_memory: not a tty / dd" \
    "$(ratio "$large_plain" "$large_dd")" 1.1 x
elif [ -n "$cgroup_why" ]; then
  na "8. larger than memory: not a tty / dd" 1.1 x "$cgroup_why"
fi
if [ "$many_first" -gt 0 ]; then
  row "9. $many outputs: last / first thousand" "$(ratio "$many_last" "$many_first")" 1.2 x
  kib_row "9. $many outputs: peak memory" "$many_kib" 16384
fi
kib_row "10. peak memory, 1 MiB input" "$small_kib" 16384
kib_row "10. peak memory, 4 GiB input" "$huge_kib" 16384
d=$((huge_kib - small_kib))
kib_row "10. difference" "${d#-}" 1024
if [ "$song_kib" -gt 0 ]; then
  kib_row "10. peak memory converting a 62.5 MiB HMI piece" "$song_kib" \
    $((song_bytes / 1024 + 32768))
else
  na "10. peak memory converting a 62.5 MiB HMI piece" $((song_bytes / 1024 + 32768)) " KiB" "no --convert"
fi
printf '%-54s %9s %11s  %s\n' "11. every file byte for byte, every run" "yes" "" "pass"
if [ "$unpack_plain" -gt 0 ]; then
  row "12. --unpack tar.gz / gzip -dc ($unpack_runs runs)" "$(ratio "$unpack_plain" "$unpack_gz")" 1.15 x
fi
if [ "$folder_plain" -gt 0 ]; then
  row "13. -r over $folder_files files / cat of them ($folder_runs runs)" \
    "$(ratio "$quiet_plain" "$quiet_cat")" 1.5 x
  info "13. the same, a song in each (as many outputs) / cat" \
    "$(ratio "$folder_plain" "$folder_cat")" x
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
