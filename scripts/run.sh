#!/usr/bin/env bash
# Installs what is missing, builds Pelmar and starts the panel on a virtual
# camera (pelmar --demo). Extra arguments go to pelmar instead of --demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target pelmar

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Built build/ui/qt/pelmar, but there is no display to show it on." >&2
  echo "Pelmar is a desktop window: run this from a graphical session (X11 or Wayland)," >&2
  echo "or on a headless machine: xvfb-run -a build/ui/qt/pelmar --demo" >&2
  exit 1
fi
if [[ $# -eq 0 ]]; then set -- --demo; fi
exec build/ui/qt/pelmar "$@"
