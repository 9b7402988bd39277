#!/usr/bin/env bash
# Builds Pelmar and prints its performance figures as one table. The window
# figures run under a private Xvfb display when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."

PELMAR_WITH_BENCH=1 scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build >/dev/null

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" python3 bench/figures.py build
fi
python3 bench/figures.py build
