#!/usr/bin/env bash
# Builds Pelmar with g++ and clang++ in the Debug, RelWithDebInfo and Release
# configurations, warnings as errors, and runs the suite in each (folders
# build-matrix/<compiler>-<config>). Slow: six whole builds; CI runs two of them.
# Arguments narrow it: compilers and configurations, e.g. "clang++ Release".
set -euo pipefail
cd "$(dirname "$0")/.."

PELMAR_WITH_FUZZ=1 scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
compilers=() configs=()
for arg in "$@"; do
  case "$arg" in
    Debug | RelWithDebInfo | Release) configs+=("$arg") ;;
    *) compilers+=("$arg") ;;
  esac
done
[[ ${#compilers[@]} -gt 0 ]] || compilers=(g++ clang++)
[[ ${#configs[@]} -gt 0 ]] || configs=(Debug RelWithDebInfo Release)

for cxx in "${compilers[@]}"; do
  for config in "${configs[@]}"; do
    dir="build-matrix/$cxx-$config"
    echo "== $cxx $config"
    CXX="$cxx" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" -DPELMAR_WERROR=ON >/dev/null
    if ! cmake --build "$dir" >"$dir/build.log" 2>&1; then
      grep -E -A5 '(error|warning):' "$dir/build.log" >&2 || tail -n 30 "$dir/build.log" >&2
      exit 1
    fi
    ctest --test-dir "$dir" -j2 --output-on-failure | grep -E '^[0-9]+% tests passed'
  done
done
