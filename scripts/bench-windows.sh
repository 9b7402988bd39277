#!/usr/bin/env bash
# Figures of the Windows window under Wine, side by side in one run: start-up
# to the shown window against a bare dialog of the same size built the same
# way (bench/windows), peak memory, and the size of each program and package.
# Needs the cross-build and packages in build-windows/ (scripts/build-windows.sh).
# Usage: scripts/bench-windows.sh [RUNS]
set -euo pipefail
# With standard input closed, Wine's client takes fd 0 for its server's
# socket and fails ("recvmsg: Socket operation on non-socket"): CI runs
# without one. Nothing here reads it.
exec </dev/null
cd "$(dirname "$0")/.."
runs=${1:-9}
build=build-windows
for f in "$build/ui/win32/pelmar.exe" "$build/bench/windows/bare_dialog_win32.exe"; do
  [ -f "$f" ] || { echo "missing $f: run scripts/build-windows.sh first" >&2; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
env -u DISPLAY timeout 300 wineboot -i >/dev/null 2>&1 </dev/null
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")
wineserver -k >/dev/null 2>&1 || true
# Started detached, so that Wine's services hold no pipe of ours open.
( wineserver -p; timeout 120 wine wineboot ) >/dev/null 2>&1 </dev/null || true

# Median wall time (ms) and largest peak resident set (KiB) of RUNS starts.
measure() {
  local times=() peaks=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" timeout 60 wine "$@" >/dev/null 2>&1
    read -r seconds kib <"$work/time"
    times+=("$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')")
    peaks+=("$kib")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
  printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1
}
mapfile -t pelmar < <(measure "$build/ui/win32/pelmar.exe" --exit-when-shown)
mapfile -t bare < <(measure "$build/bench/windows/bare_dialog_win32.exe" --exit-when-shown)

size() { stat -c %s "$1" | awk '{ printf "%.2f MB (%d bytes)", $1 / 1e6, $1 }'; }
echo "| What | Figure |"
echo "| --- | --- |"
echo "| start-up to the shown window, port probe included (median of $runs) | ${pelmar[0]} ms = $(awk -v a="${pelmar[0]}" -v b="${bare[0]}" 'BEGIN { printf "%.2f", a / b }') x a bare dialog (${bare[0]} ms) |"
echo "| peak resident memory | $(awk -v k="${pelmar[1]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB = $(awk -v a="${pelmar[1]}" -v b="${bare[1]}" 'BEGIN { printf "%.2f", a / b }') x a bare dialog ($(awk -v k="${bare[1]}" 'BEGIN { printf "%.1f", k / 1024 }') MiB) |"
echo "| pelmar.exe | $(size "$build/ui/win32/pelmar.exe") |"
echo "| pelmar-cli.exe | $(size "$build/tools/pelmar-cli.exe") |"
for p in "$build"/packages/*.zip "$build"/packages/*-setup.exe; do
  [ -f "$p" ] && echo "| $(basename "$p") | $(size "$p") |"
done
