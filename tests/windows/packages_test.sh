#!/usr/bin/env bash
# The Windows packages under Wine: the zip's programs run from any folder; the
# installer installs silently, the installed programs run, and the silent
# uninstall removes every file it installed, its Start menu entries and its
# registry keys. Runs inside the Windows stage's Wine prefix (WINEPREFIX set,
# services started), with DISPLAY naming the stage's display.
# Usage: packages_test.sh ZIP INSTALLER
set -euo pipefail
# With standard input closed, Wine's client takes fd 0 for its server's
# socket and fails ("recvmsg: Socket operation on non-socket"): CI runs
# without one. Nothing here reads it.
exec </dev/null
zip=$(realpath "$1")
installer=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packages: $*" >&2; exit 1; }

echo "== the portable zip, run from a folder of its own"
(cd "$work" && unzip -q "$zip")
folder=$(find "$work" -maxdepth 1 -mindepth 1 -type d | head -n 1)
for f in pelmar.exe pelmar-cli.exe ptz-camera.csv README.txt LICENSE.txt; do
  [ -f "$folder/$f" ] || fail "the zip lacks $f"
done
version=$(cd "$folder" && timeout 60 wine ./pelmar.exe --version | tr -d '\r')
[[ "$version" == "Pelmar, Version "* ]] || fail "pelmar.exe --version said: $version"
(cd "$folder" && timeout 60 wine ./pelmar-cli.exe --help | tr -d '\r' | grep -q '^usage: pelmar-cli') ||
  fail "pelmar-cli.exe --help gave no usage"
# The scripted panel reads the example that came beside it.
(cd "$folder" && timeout 60 wine ./pelmar-cli.exe load ptz-camera.csv show | tr -d '\r' |
  grep -q 'Zoom') || fail "pelmar-cli.exe could not load the example beside it"
# Started from another folder, the demo still finds the example beside the
# program and opens its camera (a window: on the stage's display).
demo=$(cd "$work" && timeout 60 wine "$folder/pelmar.exe" --demo --exit-when-shown | tr -d '\r')
grep -q '^pelmar: demo commands from .*ptz-camera.csv$' <<<"$demo" ||
  fail "the demo started from another folder said: $demo"
grep -q '^pelmar: demo network camera at udp:127.0.0.1:[0-9]*$' <<<"$demo" ||
  fail "the demo started from another folder said: $demo"

echo "== the installer, silently"
timeout 120 wine "$installer" /S
installed="$WINEPREFIX/drive_c/Program Files/Pelmar"
for f in pelmar.exe pelmar-cli.exe ptz-camera.csv README.txt LICENSE.txt uninstall.exe; do
  [ -f "$installed/$f" ] || fail "the installer left out $f"
done
# In the menu of every user, not only the one who installed it.
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelmar/Pelmar.lnk" ] ||
  fail "no Start menu entry for all users: $(find "$WINEPREFIX/drive_c" -name 'Pelmar*.lnk')"
version=$(timeout 60 wine "C:\\Program Files\\Pelmar\\pelmar.exe" --version | tr -d '\r')
[[ "$version" == "Pelmar, Version "* ]] || fail "the installed pelmar.exe --version said: $version"
timeout 60 wine "C:\\Program Files\\Pelmar\\pelmar-cli.exe" --help | tr -d '\r' |
  grep -q '^usage: pelmar-cli' || fail "the installed pelmar-cli.exe gave no usage"
timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar' \
  /v DisplayVersion | grep -q "$(sed -n 's/^project(Pelmar VERSION \([0-9.]*\).*/\1/p' \
  "$(dirname "$0")/../../CMakeLists.txt")" || fail "no uninstall entry"

echo "== the uninstaller, silently"
timeout 120 wine "C:\\Program Files\\Pelmar\\uninstall.exe" /S
# The uninstaller runs from a copy of itself and ends before its work does.
for _ in $(seq 120); do [ -e "$installed" ] || break; sleep 0.5; done
[ ! -e "$installed" ] || fail "files left behind: $(find "$installed" | head)"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Pelmar*' | head -n 1)" ] ||
  fail "Start menu entries left behind"
if timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar' \
  >/dev/null 2>&1; then
  fail "the uninstall entry is still registered"
fi
echo "packages: zip and installer pass"
