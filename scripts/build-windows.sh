#!/usr/bin/env bash
# Cross-builds the Windows programs (Release, into build-windows/) and runs the
# Windows tests under Wine, headless: the unit tests, then the serial port end
# to end against the Linux pelmar-camera on pseudo-terminals mapped as COM2 to
# COM6, the network forms against it on 127.0.0.1 and ::1, and the same
# pelmar-cli sessions on Linux and on Windows compared.
# Then it makes the Windows packages (scripts/package-windows.sh) and tests
# them: the zip run from a folder, the installer installed, run and removed.
# Usage: scripts/build-windows.sh [PATH-TO-LINUX-pelmar-camera | --build-only]
# Without a path the Linux pelmar-camera and pelmar-cli are built in build/;
# with --build-only it only cross-builds.
set -euo pipefail
# With standard input closed, Wine's client takes fd 0 for its server's
# socket and fails ("recvmsg: Socket operation on non-socket"): CI runs
# without one. Nothing here reads it.
exec </dev/null
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

# What the Windows stage needs beyond the Linux build.
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
   ! command -v wineserver >/dev/null || [ ! -e /usr/share/wine/fonts/marlett.ttf ] ||
   ! command -v Xvfb >/dev/null || [ ! -d /usr/src/googletest ] || ! command -v cmake >/dev/null ||
   ! command -v ninja >/dev/null || ! command -v makensis >/dev/null || ! command -v zip >/dev/null ||
   ! command -v unzip >/dev/null || ! command -v xauth >/dev/null || ! command -v xdotool >/dev/null ||
   ! command -v xwd >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 \
    --no-install-recommends g++-mingw-w64-x86-64-posix wine64 wine fonts-wine xvfb xauth googletest \
    cmake ninja-build nsis zip unzip xdotool x11-apps
fi

echo "== cross-build for Windows"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DPELMAR_WERROR=ON >/dev/null
cmake --build build-windows
[ "${1:-}" = --build-only ] && exit 0
exe=build-windows/tools/pelmar-cli.exe
# Only Windows' own DLLs: the runtime is linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}' | sort -u)
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | ws2_32.dll | winmm.dll | \
    setupapi.dll | \
    api-ms-win-crt-*.dll) ;;
    *) echo "pelmar-cli.exe needs $dll, which Windows does not have" >&2; exit 1 ;;
  esac
done
echo "pelmar-cli.exe: $(stat -c %s "$exe") bytes, needs $(echo $dlls)"

camera=${1:-build/sim/pelmar-camera}
linux_cli=$(dirname "$(dirname "$camera")")/tools/pelmar-cli
if [ ! -x "$camera" ] || [ ! -x "$linux_cli" ]; then
  echo "== Linux pelmar-camera and pelmar-cli"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_WERROR=ON >/dev/null
  cmake --build build --target pelmar-camera pelmar-cli
  camera=build/sim/pelmar-camera
  linux_cli=build/tools/pelmar-cli
fi
camera=$(realpath "$camera")
linux_cli=$(realpath "$linux_cli")

# A Wine prefix of this run's own, made afresh, with no display and no
# prompts for Mono or Gecko; the installer test adds no entries to the
# desktop menus of the user running it (winemenubuilder off).
work=$root/build-windows/wine
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine spells a Windows file name as a Unix one in the locale's character
# set: a UTF-8 locale holds every name Windows can (CI starts with none).
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
pids=()
cleanup() {
  # Wine first: a pty that closes under a running wineserver floods its log.
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

echo "== Wine prefix"
# Made in about 20 s; on a loaded machine a first try that stalls is ended
# and made again once.
if ! timeout 180 wineboot -i >/dev/null 2>&1 </dev/null; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1 </dev/null
fi
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -k >/dev/null 2>&1 || true
# Wine's services inherit the output of whoever starts them first; started
# here, detached, they never hold a test runner's pipe open.
( wineserver -p; timeout 120 wine wineboot ) >/dev/null 2>&1 </dev/null

# Starts pelmar-camera with the given options on a pty mapped as COMn.
start_camera() {
  local com=$1
  shift
  local out=$work/camera-com$com.out
  "$camera" "$@" >"$out" 2>"$work/camera-com$com.log" </dev/null &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$out" ] && break; sleep 0.05; done
  ln -sfn "$(head -n 1 "$out")" "$WINEPREFIX/dosdevices/com$com"
}
start_camera 2
start_camera 3 --style late
start_camera 4 --style error
start_camera 5 --hang-up-after 2
# A camera behind the prefix's own COM7 link, which goes away with the link
# on its second message and comes back behind it two seconds later, as a
# USB adapter pulled out and plugged in again.
"$camera" --link "$WINEPREFIX/dosdevices/com7" --vanish-after 2 --return-after 2 \
  >"$work/camera-com7.out" 2>"$work/camera-com7.log" </dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/camera-com7.out" ] && break; sleep 0.05; done
# The same for the window's share: behind COM9, away on its second message.
"$camera" --link "$WINEPREFIX/dosdevices/com9" --vanish-after 2 --return-after 2 \
  >"$work/camera-com9.out" 2>"$work/camera-com9.log" </dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/camera-com9.out" ] && break; sleep 0.05; done
# The window's camera, a chain of one for the Address Set, whose log the
# window test reads through Wine's Z:.
start_camera 6 --chain 1 --log
# The camera that pelmar-cli.exe share serves to the share tests' controllers.
start_camera 8
export PELMAR_COM_WINDOW=6 PELMAR_WINDOW_CAMERA_LOG="Z:$work/camera-com6.log"

# The window tests need a display: an Xvfb of this run's own, on the first
# free display number, ended with the cameras.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
display=:$(head -n 1 "$work/display")

# Starts pelmar-camera on a loopback port of the system's choosing and names
# its port box text in the environment variable NAME.
start_network_camera() {
  local name=$1
  shift
  local out=$work/camera-$name.out
  "$camera" "$@" >"$out" 2>"$work/camera-$name.log" </dev/null &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$out" ] && break; sleep 0.05; done
  export "$name=$(head -n 1 "$out")"
}
for form in udp udp-raw tcp; do
  prefix=PELMAR_$(echo "${form//-/}" | tr a-z A-Z)
  start_network_camera "${prefix}_NORMAL" --$form 0
  start_network_camera "${prefix}_LATE" --$form 0 --style late
  start_network_camera "${prefix}_ERROR" --$form 0 --style error
  start_network_camera "${prefix}_GONE" --$form 0 --hang-up-after 2
done
start_network_camera PELMAR_UDP_IPV6 --udp 0 --listen ::1
# A TCP port nobody listens on: one the system gave a camera that has ended.
start_network_camera PELMAR_CLOSED_TCP --tcp 0
kill "${pids[-1]}" && wait "${pids[-1]}" 2>/dev/null || true

echo "== Windows tests under Wine"
DISPLAY=$display PELMAR_COM_NORMAL=2 PELMAR_COM_LATE=3 PELMAR_COM_ERROR=4 PELMAR_COM_GONE=5 \
  PELMAR_COM_VANISHING=7 PELMAR_COM_SHARE=8 PELMAR_COM_SHARE_VANISHING=9 timeout 900 ctest --test-dir build-windows --output-on-failure --timeout 180
(cd build-windows/tests/windows && PELMAR_COM_NORMAL=2 PELMAR_COM_LATE=3 PELMAR_COM_ERROR=4 \
  PELMAR_COM_GONE=5 timeout 120 wine pelmar_windows_camera_tests.exe \
  --gtest_filter='*ReadsNoSooner*' | tr -d '\r' | grep '^exchange' || true)

echo "== the same pelmar-cli sessions on Linux and under Wine"
timeout 600 bash tests/windows/cli_sessions.sh "$camera" "$linux_cli" "$root/$exe" "$work"

echo "== the Windows packages, under Wine"
packages=$(scripts/package-windows.sh build-windows | tail -n 2)
DISPLAY=$display timeout 600 bash tests/windows/packages_test.sh $packages

echo "Windows stage: $(($(date +%s) - started)) s"
