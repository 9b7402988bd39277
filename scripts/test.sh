#!/usr/bin/env bash
# Installs what is missing, builds Pelmar and runs the whole test suite: in the
# normal build, followed by pelmar-cli share driven by an independent VISCA
# over IP controller (the npm package visca-over-ip); in a Release build, from
# which the Debian package is made and checked; under AddressSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz target for a short bounded time
# (PELMAR_FUZZ_SECONDS, default 20); then
# pelmar-cli against a real USB serial driver in a QEMU guest; then the
# Windows programs, cross-built and tested under Wine.
# Compiler warnings are errors here (PELMAR_WERROR), not for packagers.
# PELMAR_SKIP_NPM_STAGE=1 leaves out the independent controller's stage, the
# one that needs the npm registry, where it cannot be reached; CI runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

PELMAR_WITH_FUZZ=1 PELMAR_WITH_PACKAGING=1 PELMAR_WITH_QEMU=1 scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_WERROR=ON
cmake --build build
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir build --output-on-failure -j2 | tee -a "$summary"

echo "== an independent controller: visca-over-ip from the npm registry, through pelmar-cli share"
if [[ "${PELMAR_SKIP_NPM_STAGE:-0}" == 1 ]]; then
  echo "left out (PELMAR_SKIP_NPM_STAGE=1): it installs visca-over-ip from the npm registry"
else
  timeout 600 scripts/share-client-test.sh build
fi

echo "== Release build, as a packager makes it, the Debian package, and test"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMAR_WERROR=ON >/dev/null
deb=$(scripts/package.sh build-deb | tail -n 1)
ctest --test-dir build-deb --output-on-failure -j2 | tee -a "$summary"
scripts/check-package.sh "$deb"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_WERROR=ON \
  -DPELMAR_SANITIZE=ON -DPELMAR_BUILD_BENCH=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 | tee -a "$summary"

echo "== fuzz"
scripts/fuzz.sh "${PELMAR_FUZZ_SECONDS:-20}"

echo "== a real USB serial driver: Debian's kernel under QEMU, the adapter pulled and plugged back"
tests/qemu/run.sh build

echo "== Windows: cross-build and tests under Wine"
windows_log=$(mktemp)
trap 'rm -f "$summary" "$windows_log"' EXIT
scripts/build-windows.sh build/sim/pelmar-camera | tee "$windows_log"
grep -oE 'tests failed out of [0-9]+' "$windows_log" >>"$summary"

# Every ctest run must have passed to get here (pipefail); add them up.
total=$(grep -oE 'tests failed out of [0-9]+' "$summary" | awk '{s += $5} END {print s}')
echo "tests: $total passed, 0 failed"
