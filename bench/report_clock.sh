#!/usr/bin/env bash
# Measures the report of finds (--list) and the mending (--repair) on the
# inputs that make them costly, and prints medians of RUNS runs:
#
#   1. a WAD whose first lump covers the whole file, with FINDS small songs
#      each in a lump of its own: --list against the run without it (one
#      sweep over the members names every find; a look-up a find cost
#      finds x members);
#   2. a zip of ZIP_ENTRIES central entries for one stored member: --list
#      against the run without it, time and peak memory;
#   3. a tar of TAR_MEMBERS members, each a small song: --list, and what the
#      totals say of the members not named past the 128 MiB of headers read;
#   4. SIGTERM sent while the report of case 1 is written to a reader that
#      takes a line a millisecond: the time from the signal to the exit, and
#      the exit status (143);
#   5. --repair on the benchmark's input (make_demo, SIZE bytes, COUNT
#      files, nothing damaged): the run with it against the run without it,
#      and --list --repair against --list;
#   6. --repair on an ext2 image of 1 KiB blocks made by mke2fs from the
#      songs of openttd-openmsx (when both are installed): the finds damaged
#      without it and repaired with it, and its time.
#
# Run by hand from a release build, never in CI:
#   bench/report_clock.sh [BUILD_DIR] [WORK_DIR]
# In the environment: RUNS (default 5), FINDS (20000), ZIP_ENTRIES (1000000),
# TAR_MEMBERS (300000; 0 leaves the case out), SIZE (1 GiB), COUNT (2000).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${RUNS:-5}
finds=${FINDS:-20000}
zip_entries=${ZIP_ENTRIES:-1000000}
tar_members=${TAR_MEMBERS:-300000}
size=${SIZE:-1073741824}
count=${COUNT:-2000}
"$repo/tools/install_packages.sh" python3 time
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
program=$build/ferrolan

python3 - "$finds" "$zip_entries" "$tar_members" <<'PY'
import struct, sys, zlib
finds, entries, members = (int(a) for a in sys.argv[1:4])
ev = bytes([0, 0x90, 60, 64, 0x60, 0x80, 60, 64, 0, 0xFF, 0x2F, 0])
song = b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' + struct.pack('>I', len(ev)) + ev
body = song * finds
wad = b'PWAD' + struct.pack('<II', finds + 1, 12 + len(body)) + body
wad += struct.pack('<II', 12, len(body)) + b'ALL'.ljust(8, b'\0')
for k in range(finds):
    wad += struct.pack('<II', 12 + k * len(song), len(song)) + (b'S%d' % k).ljust(8, b'\0')
open('cover.wad', 'wb').write(wad)
name, crc = b'song.mid', zlib.crc32(song)
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, 0, 0, 0, 0, crc, len(song), len(song),
                    len(name), 0) + name + song
entry = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 10, 0, 0, 0, 0, crc, len(song),
                    len(song), len(name), 0, 0, 0, 0, 0, 0) + name
with open('entries.zip', 'wb') as z:
    z.write(local)
    for _ in range(entries): z.write(entry)
    central = len(entry) * entries
    z.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, entries, entries, central,
                        len(local)))
    z.write(struct.pack('<IIQI', 0x07064b50, 0, len(local) + central, 1))
    z.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
if members:
    with open('members.tar', 'wb') as t:
        for k in range(members):
            h = bytearray(512)
            n = b'm%d.mid' % k
            h[0:len(n)] = n
            h[100:108] = b'0000644\0'
            h[124:136] = b'%011o\0' % len(song)
            h[136:148] = b'00000000000\0'
            h[156] = ord('0')
            h[257:263] = b'ustar\0'
            h[263:265] = b'00'
            h[148:156] = b' ' * 8
            h[148:155] = b'%06o\0' % sum(h)
            t.write(h + song + bytes(512 - len(song)))
        t.write(bytes(1024))
PY

# Median wall time (s) and peak memory (KiB) of RUNS runs of the program.
measure() { # LABEL INPUT WORD...
  local label=$1 input=$2
  shift 2
  local times=() peaks=()
  for ((i = 0; i < runs; i++)); do
    rm -rf out && mkdir out
    /usr/bin/time -f '%e %M' -o t.txt "$program" "$input" out/ "$@" < /dev/null > report.txt 2> /dev/null
    read -r t m < t.txt
    times+=("$t")
    peaks+=("$m")
  done
  printf '  %-34s %8.3f s  %8d KiB  %s\n' "$label" \
    "$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')" \
    "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)" "$(tail -n 1 report.txt | cut -c 1-90)"
}

echo "1. a WAD whose first lump covers $finds finds"
measure "without --list" cover.wad
measure "--list" cover.wad --list
echo "2. a zip of $zip_entries central entries for one stored member"
measure "without --list" entries.zip
measure "--list" entries.zip --list
if ((tar_members)); then
  echo "3. a tar of $tar_members members, each a song"
  measure "--list" members.tar --list
fi

echo "4. SIGTERM while the report of $finds finds is written to a slow reader"
python3 - "$program" <<'PY'
import os, signal, subprocess, sys, time
rm = subprocess.run(['rm', '-rf', 'out']); os.mkdir('out')
p = subprocess.Popen([sys.argv[1], 'cover.wad', 'out/', '--list'], stdin=subprocess.DEVNULL,
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                     preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
p.stdout.readline()
for _ in range(100):
    p.stdout.readline()
    time.sleep(0.001)
sent = time.monotonic()
p.send_signal(signal.SIGTERM)
rest = p.stdout.read()
code = p.wait()
print("  %-34s %8.3f s  exit %d, %d bytes read after it (what the pipe held)" % ("signal to exit",
      time.monotonic() - sent, code, len(rest)))
PY

echo "5. --repair on the benchmark's input ($size bytes, $count files, nothing damaged)"
[ -f in.dat ] || "$build/make_demo" in.dat --size "$size" --list list.txt --count "$count" --seed 1 > /dev/null
measure "without --repair" in.dat
measure "--repair" in.dat --repair
measure "--list" in.dat --list
measure "--list --repair" in.dat --list --repair

mke2fs=$(PATH=$PATH:/usr/sbin:/sbin command -v mke2fs || true)
songs=/usr/share/games/openttd/baseset/openmsx
if [ -n "$mke2fs" ] && [ -d "$songs" ]; then
  echo "6. an ext2 image of 1 KiB blocks of the songs of openttd-openmsx"
  rm -rf songs && mkdir songs && cp "$songs"/*.mid songs/
  "$mke2fs" -q -F -t ext2 -b 1024 -d songs disk.img 16M > /dev/null
  measure "--list" disk.img --list
  cut -f 4 report.txt | grep -v '^verdict$' | grep -v '^#' | sort | uniq -c | sed 's/^/    /'
  measure "--list --repair" disk.img --list --repair
  cut -f 4 report.txt | grep -v '^verdict$' | grep -v '^#' | sort | uniq -c | sed 's/^/    /'
fi
