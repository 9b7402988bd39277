#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time (seconds, default
# 60) from the seed corpus. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

PELMAR_WITH_FUZZ=1 scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELMAR_WERROR=ON -DPELMAR_FUZZ=ON -DPELMAR_BUILD_APP=OFF -DPELMAR_BUILD_TESTS=OFF \
  -DPELMAR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target loader_fuzz reply_fuzz arrival_fuzz panel_fuzz network_fuzz \
  broadcast_fuzz share_fuzz

mkdir -p build-fuzz/findings
for target in loader reply arrival panel network broadcast share; do
  work="build-fuzz/corpus/$target"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  echo "== ${target}_fuzz for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix=build-fuzz/findings/"$target"- -print_final_stats=1 "$work" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix)' || true
  # libFuzzer exits non-zero on a finding; the pipe hides it, so look for artifacts.
  if ls build-fuzz/findings/"$target"-* >/dev/null 2>&1; then
    echo "${target}_fuzz found a crash: build-fuzz/findings/" >&2
    exit 1
  fi
done
