#!/usr/bin/env bash
# Fetches the real game data the tests of the converted formats read, from
# Debian's own package mirror, and unpacks each package into a directory of
# its own; nothing is installed and nothing is committed:
#   doom-wad-shareware (non-free)  doom1.wad, 13 MUS lumps
#   exult (contrib)                midisfx.flx (XMI pieces), exult.flx (SMF)
#   d1x-rebirth (contrib)          a program that holds "HMIMIDIP" and no music
#   libwildmidi2                   a library that holds "MUS" 1A and no music
#   freedoom                       kept as its .deb (freedoom.deb): an ar archive
#                                  whose data.tar.xz holds two WADs of SMF lumps,
#                                  for the runs that unpack what they search
# contrib and non-free are enabled for this download alone, through apt
# settings that point at a private list; the system's sources stay as they
# are.   tools/fetch_test_data.sh [DIR]
# DIR defaults to $FERROLAN_TEST_DATA, else ~/.cache/ferrolan-test-data; the
# tests look there too. A package already unpacked is not fetched again.
set -euo pipefail
dir=${1:-${FERROLAN_TEST_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrolan-test-data}}
packages=(doom-wad-shareware exult d1x-rebirth libwildmidi2 freedoom)
# Packages the tests read as the .deb itself, not unpacked.
kept_whole=" freedoom "
mkdir -p "$dir"

missing=()
for p in "${packages[@]}"; do
  [ -f "$dir/$p/.unpacked" ] || missing+=("$p")
done
((${#missing[@]})) || exit 0

apt_dir=$dir/.apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/debs"
# The mirror and suite of the system's own sources, with every component.
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main contrib non-free" \
  >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o APT::Sandbox::User="$(id -un)")
if ! apt-get -qq "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1; then
  echo "fetch_test_data: cannot read the package lists of $mirror (see $apt_dir/update.log)" >&2
  exit 1
fi
status=0
for p in "${missing[@]}"; do
  rm -f "$apt_dir/debs/${p}"_*.deb
  if ! (cd "$apt_dir/debs" && apt-get -qq "${apt_options[@]}" download "$p") >"$apt_dir/$p.log" 2>&1; then
    echo "fetch_test_data: cannot download $p (see $apt_dir/$p.log)" >&2
    status=1
    continue
  fi
  rm -rf "$dir/$p"
  if [[ $kept_whole == *" $p "* ]]; then
    mkdir -p "$dir/$p"
    mv "$apt_dir/debs/${p}"_*.deb "$dir/$p/$p.deb"
  else
    dpkg-deb -x "$apt_dir/debs/${p}"_*.deb "$dir/$p"
    rm -f "$apt_dir/debs/${p}"_*.deb
  fi
  touch "$dir/$p/.unpacked"
  echo "fetch_test_data: $p in $dir/$p"
done
exit $status
