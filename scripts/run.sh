#!/usr/bin/env bash
# Installs what is missing, builds Pelmar and starts the panel on a virtual
# camera (pelmar --demo). Extra arguments go to pelmar instead of --demo.
# It builds every program the manual's examples use (the window, pelmar-cli
# and pelmar-camera), not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said first: installing and building take minutes, and only then would a
# machine without a display learn that the window cannot start here.
display=1
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=0
  echo "There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set): this builds" >&2
  echo "the programs, but cannot start the window. pelmar-cli and pelmar-camera need none." >&2
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target pelmar pelmar-cli pelmar-camera

if [[ $display == 0 ]]; then
  echo "Built build/ui/qt/pelmar, but there is no display to show it on." >&2
  echo "Pelmar is a desktop window: run this from a graphical session (X11 or Wayland)," >&2
  echo "or on a headless machine: xvfb-run -a build/ui/qt/pelmar --demo" >&2
  exit 1
fi
if [[ $# -eq 0 ]]; then set -- --demo; fi
exec build/ui/qt/pelmar "$@"
