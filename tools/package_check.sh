#!/usr/bin/env bash
# Checks what a user installs: a release build installed into a scratch
# prefix holds exactly the program, its manual page, its bash completion and
# the README; the manual page lints clean and reads with man -l; the Debian
# package has its metadata, holds the page and its changelog compressed and
# its copyright, passes lintian without an error or a warning, unpacks into a
# scratch root and its program runs on the demo input; the completion loads
# in bash (what it completes is tested in ferrolan_tests, BashCompletion).
#   tools/package_check.sh [BUILD_DIR]
# BUILD_DIR defaults to build-package; only the program, the demo input and
# the files only the Debian package holds are built there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-package}

tools/install_packages.sh cmake g++ make libncurses-dev libarchive13 mandoc man-db groff-base dpkg-dev file lintian

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8
failures=0
Fail() {
  echo "package check: $*" >&2
  failures=$((failures + 1))
}

# Installing needs only the program built, not the tests.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DFERROLAN_WERROR=ON \
  -DFERROLAN_REQUIRE_TERMINFO=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target ferrolan demo_input debian_files >/dev/null

# --- the install target -------------------------------------------------------
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
expected="bin/ferrolan
share/bash-completion/completions/ferrolan
share/doc/ferrolan/README.md
share/doc/ferrolan/docs/panel.png
share/man/man1/ferrolan.1"
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || Fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$installed"))"
[ -x "$prefix/bin/ferrolan" ] || Fail "bin/ferrolan is not executable"
cmp -s dist/ferrolan.1 "$prefix/share/man/man1/ferrolan.1" || Fail "the installed manual page is not dist/ferrolan.1"

# --- the manual page ----------------------------------------------------------
page=$prefix/share/man/man1/ferrolan.1
lint=$(mandoc -T lint -W all "$page" 2>&1) || true
[ -z "$lint" ] || Fail "mandoc -T lint:"$'\n'"$lint"
lint=$(groff -man -ww -z "$page" 2>&1) || true
[ -z "$lint" ] || Fail "groff -man -ww -z:"$'\n'"$lint"
# Every parameter and host word the program knows has its entry.
for word in '/S' '/V' '/F' '/h' '/?' '--help' '--version' '--list' '--convert' '--start'; do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$word")" "$page" || Fail "the manual page does not name $word"
done

# --- the Debian package -------------------------------------------------------
rm -f "$build_dir"/ferrolan_*.deb
(cd "$build_dir" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$build_dir"/ferrolan_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { Fail "cpack made no .deb"; exit 1; }
Field() { dpkg-deb -f "$deb" "$1"; }
[ "$(Field Package)" = ferrolan ] || Fail "Package is '$(Field Package)'"
[ "$(Field Version)" = 3.00-1 ] || Fail "Version is '$(Field Version)'"
upstream=$(Field Version)
upstream=${upstream%-*}
[ "$(Field Architecture)" = "$(dpkg --print-architecture)" ] || Fail "Architecture is '$(Field Architecture)'"
grep -q 'libc6 (>=' <<<"$(Field Depends)" || Fail "Depends lacks the computed libc6: '$(Field Depends)'"
grep -q 'libstdc++6 (>=' <<<"$(Field Depends)" || Fail "Depends lacks the computed libstdc++6: '$(Field Depends)'"
# libarchive is loaded at run time (--unpack), out of dpkg-shlibdeps' sight,
# and declared by the package itself.
grep -q 'libarchive13 (>=' <<<"$(Field Depends)" || Fail "Depends lacks libarchive13: '$(Field Depends)'"
maintainer=$(sed -n 's/^FERROLAN_MAINTAINER:STRING=//p' "$build_dir/CMakeCache.txt")
[ "$(Field Maintainer)" = "$maintainer" ] || Fail "Maintainer is '$(Field Maintainer)', the build's '$maintainer'"
name_address='^[^<>]+ <[^@ <>]+@[^@ <>]+>$'
[[ $maintainer =~ $name_address ]] || Fail "the maintainer '$maintainer' is not Name <address>"
[ "$(Field Section)" = sound ] || Fail "Section is '$(Field Section)'"
[ "$(Field Priority)" = optional ] || Fail "Priority is '$(Field Priority)'"
[ "$(Field Description | wc -l)" -ge 2 ] || Fail "no long description"

# What Debian's tools say: no error and no warning (the tags overridden are
# in dist/debian/lintian-overrides, each with its reason); what else lintian
# notes is shown.
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian.out" 2>&1 || lintian_status=$?
grep -v "^running with root privileges" "$scratch/lintian.out" | sed "s/^/lintian: /" || true
[ "$lintian_status" -eq 0 ] || Fail "lintian found errors or warnings (exit $lintian_status)"

deb_expected="usr/bin/ferrolan
usr/share/bash-completion/completions/ferrolan
usr/share/doc/ferrolan/README.md
usr/share/doc/ferrolan/changelog.Debian.gz
usr/share/doc/ferrolan/copyright
usr/share/doc/ferrolan/docs/panel.png
usr/share/lintian/overrides/ferrolan
usr/share/man/man1/ferrolan.1.gz"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
packaged=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$packaged" = "$deb_expected" ] || Fail "packaged files differ:"$'\n'"$(diff <(echo "$deb_expected") <(echo "$packaged"))"
# Compressed as gzip -9n: no name and no time in the header (flags 0, time
# 0), the best compression (2).
for f in usr/share/man/man1/ferrolan.1.gz usr/share/doc/ferrolan/changelog.Debian.gz; do
  header=$(od -An -tx1 -N9 "$root/$f" | tr -d ' \n')
  [ "$header" = 1f8b08000000000002 ] || Fail "/$f is not compressed as gzip -9n (header $header)"
done
gzip -dc "$root/usr/share/man/man1/ferrolan.1.gz" | cmp -s dist/ferrolan.1 - ||
  Fail "the packaged manual page is not dist/ferrolan.1"
gzip -dc "$root/usr/share/doc/ferrolan/changelog.Debian.gz" >"$scratch/changelog"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) || Fail "the changelog does not parse: $logged"
[ "$logged" = "$(Field Version)" ] || Fail "the changelog's version is '$logged', the package's $(Field Version)"
logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer 2>&1) || true
[ "$logged" = "$maintainer" ] || Fail "the changelog's maintainer is '$logged'"
head -n1 "$root/usr/share/doc/ferrolan/copyright" |
  grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  Fail "the copyright file is not in Debian's machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
grep -qxF "Copyright: $holder" "$root/usr/share/doc/ferrolan/copyright" ||
  Fail "the copyright file does not name LICENSE's holder '$holder'"
run=$scratch/run
mkdir -p "$run/songs"
cp "$build_dir/demo.dat" "$run/"
status=0
(cd "$run" && "$root/usr/bin/ferrolan" demo.dat songs/ </dev/null >"$scratch/run.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || Fail "the packaged program exited with $status on the demo input"
found=$(find "$run/songs" -name '*.MID' | wc -l)
[ "$found" -eq 6 ] || Fail "the packaged program wrote $found files of the demo input's 6"
for f in "$run"/songs/*.MID; do
  [ "$(head -c 4 "$f")" = MThd ] || Fail "$f does not begin with MThd"
done
grep -q 'Thanx for using this software' "$scratch/run.out" || Fail "no closing line from the packaged program"
version=$("$root/usr/bin/ferrolan" --version </dev/null 2>&1) || Fail "the packaged program's --version failed"
[[ $version == "ferrolan $upstream "* ]] || Fail "the packaged program says '$version', the package $(Field Version)"
status=0
"$root/usr/bin/ferrolan" --help </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || Fail "the packaged program's --help exited with $status"

shown=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/ferrolan.1.gz" 2>"$scratch/man.err" | col -b) || Fail "man -l failed"
[ -s "$scratch/man.err" ] && Fail "man -l said:"$'\n'"$(cat "$scratch/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES; do
  grep -q "^$heading" <<<"$shown" || Fail "man -l shows no $heading"
done

# --- the bash completion ------------------------------------------------------
# The one tested is dist's; the installed and the packaged ones are it, and
# load in a bare bash for the command ferrolan.
for f in "$prefix/share/bash-completion/completions/ferrolan" "$root/usr/share/bash-completion/completions/ferrolan"; do
  cmp -s dist/ferrolan.bash-completion "$f" || Fail "$f is not dist/ferrolan.bash-completion"
done
completion=$(bash --norc --noprofile -c 'source "$1" && complete -p ferrolan' _ \
  "$root/usr/share/bash-completion/completions/ferrolan" 2>&1) || Fail "the completion does not load: $completion"
[ "$completion" = "complete -F _ferrolan ferrolan" ] || Fail "the completion registers '$completion'"

if ((failures)); then
  echo "package check: $failures failures" >&2
  exit 1
fi
echo "package check: install, manual page, .deb ($(basename "$deb")) and completion all right"
