#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages, only those
# that are missing), configures, builds with warnings as errors, and runs
# every test through ctest.
#   tools/check.sh [BUILD_DIR] [extra cmake arguments...]
# BUILD_DIR defaults to build-check, so a build of your own in build/ is left
# alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-check}
shift || true

# openttd-openmsx (real MIDI files) and libwildmidi2 (a MIDI library whose
# code holds "MThd") are real data for the tests of the report of finds; zip
# makes the real zips whose directories the tests of archive members read;
# libarchive-dev is the reader of compressed archives and streams (--unpack):
# the library a run that unpacks loads, and the headers the tests hold the
# program's own spelling of its interface against;
# xz-utils makes the tar.xz its tests read. e2fsprogs (mke2fs), mtools and
# dosfstools (mkfs.fat) make the ext2 and FAT disk images whose damaged
# finds the tests of --repair mend.
tools/install_packages.sh cmake g++ make pkg-config libgtest-dev libvterm-dev libncurses-dev \
  openttd-openmsx libwildmidi2 zip libarchive-dev xz-utils e2fsprogs mtools dosfstools

# Game data of Debian's contrib and non-free (doom1.wad, Exult's XMI
# archives, programs that hold the formats' signatures and no music), for
# the tests of the converted formats; a test whose data cannot be had skips.
tools/fetch_test_data.sh || echo "check: game data not fetched; the tests that read it skip" >&2

cmake -S . -B "$build_dir" -DFERROLAN_WERROR=ON -DFERROLAN_REQUIRE_TESTS=ON -DFERROLAN_REQUIRE_TERMINFO=ON "$@"
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
