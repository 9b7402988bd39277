#!/usr/bin/env bash
# The Windows packages under Wine: the zip's programs run from any folder; the
# installer installs silently, the installed programs run, Add or Remove
# Programs gets its version, publisher, icon and size, the Start menu its
# command prompt, and the silent uninstall has removed every file it
# installed, its Start menu entries and its registry keys by the time it
# returns. Runs inside the Windows stage's Wine prefix (WINEPREFIX set,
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

# What Add or Remove Programs shows of it, read back from the registry.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar'
value() {
  { timeout 60 wine reg query "$key" /v "$1" || true; } | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
release=$(sed -n 's/^project(Pelmar VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(value DisplayVersion)" = "$release" ] || fail "DisplayVersion is '$(value DisplayVersion)', not $release"
[ "$(value Publisher)" = Pelmar ] || fail "Publisher is '$(value Publisher)'"
[ "$(value DisplayIcon)" = 'C:\Program Files\Pelmar\pelmar.exe' ] ||
  fail "DisplayIcon is '$(value DisplayIcon)'"
[ "$(value QuietUninstallString)" = '"C:\Program Files\Pelmar\uninstall.exe" /S' ] ||
  fail "QuietUninstallString is '$(value QuietUninstallString)'"
# The installed size in KiB: the files' bytes over 1024, give or take the
# rounding of each file.
size=$(value EstimatedSize)
[[ "$size" == 0x* ]] || fail "EstimatedSize is '$size'"
bytes=$(find "$installed" -type f -printf '%s\n' | awk '{n += $1} END {print n}')
files=$(find "$installed" -type f | wc -l)
((size >= bytes / 1024 - files && size <= bytes / 1024 + files)) ||
  fail "EstimatedSize is $((size)) KiB for $bytes bytes installed"

# The command prompt entry: a console in the program's folder that shows
# pelmar-cli's usage, where README.txt's example runs as written.
prompt="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelmar/Pelmar Command Prompt.lnk"
[ -f "$prompt" ] || fail "no Pelmar Command Prompt in the Start menu"
link=$(strings -el "$prompt")
grep -qix 'C:\\windows\\system32\\cmd.exe' <<<"$link" || fail "the command prompt entry runs: $link"
grep -qx 'C:\\Program Files\\Pelmar' <<<"$link" || fail "the command prompt starts in: $link"
grep -qx '/k pelmar-cli --help' <<<"$link" || fail "the command prompt's command is: $link"
(cd "$installed" && timeout 60 wine cmd /c pelmar-cli --help | tr -d '\r' | grep -q '^usage: pelmar-cli') ||
  fail "pelmar-cli --help in the program's folder gave no usage"
(cd "$installed" && timeout 60 wine cmd /c pelmar-cli load ptz-camera.csv show | tr -d '\r' |
  grep -q 'Zoom') || fail "README.txt's example does not load ptz-camera.csv in the program's folder"
# And README.txt's line with full paths, typed in a console in another folder.
line=$(grep -F '  "C:\Program Files\Pelmar\pelmar-cli" ' "$folder/README.txt") ||
  fail "README.txt gives no full-path example"
printf '@echo off\r\n%s\n' "$line" >"$work/example.bat"
(cd "$work" && timeout 60 wine cmd /c example.bat | tr -d '\r' | grep -q 'Zoom') ||
  fail "README.txt's full-path example does not run from another folder: $line"

echo "== the uninstaller, silently"
timeout 120 wine "C:\\Program Files\\Pelmar\\uninstall.exe" /S || fail "the uninstaller failed ($?)"
# A script that runs it goes on once it returns: by then the files are gone.
# All but the uninstaller itself: Windows lets a running program be moved out
# of the folder, and it does that, but Wine does not, so here it and the
# folder are removed a moment after it has ended.
left=$(cd "$installed" 2>/dev/null && find . -mindepth 1 ! -name uninstall.exe)
[ -z "$left" ] || fail "files left when the uninstaller returned: $left"
for _ in $(seq 60); do [ -e "$installed" ] || break; sleep 0.5; done
[ ! -e "$installed" ] || fail "files left behind: $(find "$installed" | head)"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Pelmar*' | head -n 1)" ] ||
  fail "Start menu entries left behind"
if timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmar' \
  >/dev/null 2>&1; then
  fail "the uninstall entry is still registered"
fi
echo "packages: zip and installer pass"
