#!/usr/bin/env bash
# Checks what a user installs: a release build installed into a scratch
# prefix holds exactly the program, its manual page, its bash completion and
# the README; the manual page lints clean and reads with man -l; the Debian
# package has its metadata, unpacks into a scratch root and its program runs
# on the demo input; the completion loads in bash and offers the options.
#   tools/package_check.sh [BUILD_DIR]
# BUILD_DIR defaults to build-package; only the program and the demo input
# are built there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-package}

tools/install_packages.sh cmake g++ make libncurses-dev mandoc man-db groff-base dpkg-dev file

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
cmake --build "$build_dir" -j "$(nproc)" --target ferrolan demo_input >/dev/null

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
for word in '/S' '/V' '/F' '/h' '/?' '--help' '--version' '--list'; do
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
[ "$(Field Version)" = 3.00 ] || Fail "Version is '$(Field Version)'"
[ "$(Field Architecture)" = "$(dpkg --print-architecture)" ] || Fail "Architecture is '$(Field Architecture)'"
grep -q 'libc6 (>=' <<<"$(Field Depends)" || Fail "Depends lacks the computed libc6: '$(Field Depends)'"
grep -q 'libstdc++6 (>=' <<<"$(Field Depends)" || Fail "Depends lacks the computed libstdc++6: '$(Field Depends)'"
[ -n "$(Field Maintainer)" ] || Fail "no Maintainer"
[ "$(Field Description | wc -l)" -ge 2 ] || Fail "no long description"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in $expected; do
  [ -e "$root/usr/$f" ] || Fail "the package lacks /usr/$f"
done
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
[[ $version == "ferrolan $(Field Version) "* ]] || Fail "the packaged program says '$version', the package $(Field Version)"
status=0
"$root/usr/bin/ferrolan" --help </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || Fail "the packaged program's --help exited with $status"

shown=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/ferrolan.1" 2>"$scratch/man.err" | col -b) || Fail "man -l failed"
[ -s "$scratch/man.err" ] && Fail "man -l said:"$'\n'"$(cat "$scratch/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES; do
  grep -q "^$heading" <<<"$shown" || Fail "man -l shows no $heading"
done

# --- the bash completion ------------------------------------------------------
mkdir -p "$run/sub dir"
completion=$(cd "$run" && bash --norc --noprofile -c '
  source "$1" || exit 1
  complete -p ferrolan
  Offer() {
    COMP_LINE="ferrolan $1"; COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(ferrolan "${@:2}"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ferrolan
    echo "$1 => ${COMPREPLY[*]}"
  }
  Offer / /
  Offer /v /v
  Offer -- --
  Offer de de
  Offer su su
  Offer "demo.dat so" demo.dat so
  Offer C:de C : de
' _ "$prefix/share/bash-completion/completions/ferrolan" 2>&1) || Fail "the completion does not load: $completion"
Expect() {
  grep -qxF -- "$1" <<<"$completion" || Fail "completion: expected '$1' in:"$'\n'"$completion"
}
Expect "complete -F _ferrolan ferrolan"
grep -q '^/ => /S /V /F /h /\\? ' <<<"$completion" || Fail "completion of / lacks the options:"$'\n'"$completion"
grep -Eq '^/v => /V( |$)' <<<"$completion" || Fail "completion of /v is not /V:"$'\n'"$completion"
Expect "-- => --help --version --list"
Expect "de => demo.dat"
Expect 'su => sub\ dir/'
Expect "demo.dat so => songs/"
Expect "C:de => demo.dat"

if ((failures)); then
  echo "package check: $failures failures" >&2
  exit 1
fi
echo "package check: install, manual page, .deb ($(basename "$deb")) and completion all right"
