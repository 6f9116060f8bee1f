#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time over its
# corpus, then reports the runs and the CPU time each took.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# The build directory is build-fuzz, or $FERROLAN_FUZZ_BUILD. The committed
# seeds in tests/fuzz/corpus/<target>/ are only read; what a run learns goes
# to <build>/corpus/<target>/ and is kept for the next run. A crash leaves its
# input in <build>/artifacts/ and fails the script; turn it into a fixture of
# the ordinary test suite (tests/reliability_tests.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(engine_fuzz parameters_fuzz listing_fuzz key_decoder_fuzz verdict_fuzz mus_fuzz
  xmi_fuzz hmp_fuzz hmi_fuzz cmf_fuzz archive_fuzz unpack_fuzz)

tools/install_packages.sh clang libclang-rt-14-dev cmake make pkg-config libgtest-dev libvterm-dev

build_dir=${FERROLAN_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DFERROLAN_FUZZ=ON -DFERROLAN_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}" >/dev/null

declare -A max_len=([engine_fuzz]=20000 [parameters_fuzz]=600 [listing_fuzz]=4096 [key_decoder_fuzz]=4096
  [verdict_fuzz]=4096 [mus_fuzz]=65536 [xmi_fuzz]=65536 [hmp_fuzz]=65536 [hmi_fuzz]=65536
  [cmf_fuzz]=65536 [archive_fuzz]=16384 [unpack_fuzz]=65536)
mkdir -p "$build_dir/artifacts"
status=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  start=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
  log="$build_dir/$target.log"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build_dir/fuzz/$target" "$work" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/$target-" >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log)"
    status=1
  fi
  # The children's CPU time, user and system, in clock ticks.
  ticks=$(($(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat) - start))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-16s %s, %s runs, %s CPU seconds\n' "$target" "$result" "$runs" \
    "$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.1f", t / hz}')"
done
exit $status
