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
(cd "$folder" && timeout 60 wine ./pelmar-cli.exe --help | tr -d '\r' | grep '^usage: pelmar-cli' >/dev/null) ||
  fail "pelmar-cli.exe --help gave no usage"
# And as Windows' own programs answer: /? for the usage; --version on both systems.
(cd "$folder" && timeout 60 wine ./pelmar-cli.exe '/?' | tr -d '\r' | grep '^usage: pelmar-cli' >/dev/null) ||
  fail "pelmar-cli.exe /? gave no usage"
version=$(cd "$folder" && timeout 60 wine ./pelmar-cli.exe --version | tr -d '\r')
[[ "$version" == "Pelmar, Version "* ]] || fail "pelmar-cli.exe --version said: $version"
# The scripted panel reads the example that came beside it. Read whole, as
# the usage below: a grep -q that stops at its first match lets the rest of
# the table die of a broken pipe, which pipefail counts as a failure.
(cd "$folder" && timeout 60 wine ./pelmar-cli.exe load ptz-camera.csv show | tr -d '\r' |
  grep 'Zoom' >/dev/null) || fail "pelmar-cli.exe could not load the example beside it"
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
# Read whole: a grep that stops at its first line lets a longer usage text
# die of a broken pipe, which pipefail counts as a failure.
timeout 60 wine "C:\\Program Files\\Pelmar\\pelmar-cli.exe" --help | tr -d '\r' |
  grep '^usage: pelmar-cli' >/dev/null || fail "the installed pelmar-cli.exe gave no usage"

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

# The command prompt entry: a console in the user's own folder (a standard
# user cannot write in Program Files), with pelmar-cli on its PATH, that
# shows pelmar-cli's usage, and where README.txt's examples run as written.
prompt="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelmar/Pelmar Command Prompt.lnk"
[ -f "$prompt" ] || fail "no Pelmar Command Prompt in the Start menu"
link=$(strings -el "$prompt")
grep -qix 'C:\\windows\\system32\\cmd.exe' <<<"$link" || fail "the command prompt entry runs: $link"
command=$(sed -n 's|^/k ||p' <<<"$link")
[ -n "$command" ] || fail "the command prompt's command is not cmd /k: $link"
# What the console runs as it opens, then where it stands, then README.txt's
# example for it, typed there.
example=$(grep -F '  pelmar-cli load "%PELMAR_DIR%\ptz-camera.csv" show' "$folder/README.txt" | tr -d '\r') ||
  fail "README.txt gives no example for the command prompt"
# (Not prompt.bat: cmd takes "prompt.bat" for its PROMPT command.)
printf '@echo off\r\n%s\r\ncd\r\n%s\r\n' "$command" "$example" >"$work/opening.bat"
(cd "$work" && timeout 60 wine cmd /c opening.bat) | tr -d '\r' >"$work/prompt.out" ||
  fail "the command prompt's command failed: $(cat "$work/prompt.out")"
grep -q '^usage: pelmar-cli' "$work/prompt.out" || fail "the command prompt shows no usage: $command"
profile=$(timeout 60 wine cmd /c echo %USERPROFILE% | tr -d '\r')
grep -qFx "$profile" "$work/prompt.out" ||
  fail "the command prompt does not stand in $profile: $(grep -v '^ ' "$work/prompt.out" | head)"
grep -q 'Zoom' "$work/prompt.out" || fail "README.txt's prompt example did not load: $example"
# The file's path as Windows spells it, each backslash once.
grep -qFx "$(printf 'file\tC:\\Program Files\\Pelmar\\ptz-camera.csv')" "$work/prompt.out" ||
  fail "show gave the file as: $(grep '^file' "$work/prompt.out")"
(cd "$installed" && timeout 60 wine cmd /c pelmar-cli --help | tr -d '\r' | grep '^usage: pelmar-cli' >/dev/null) ||
  fail "pelmar-cli --help in the program's folder gave no usage"
(cd "$installed" && timeout 60 wine cmd /c pelmar-cli load ptz-camera.csv show | tr -d '\r' |
  grep 'Zoom' >/dev/null) || fail "README.txt's example does not load ptz-camera.csv in the program's folder"
# And README.txt's line with full paths, typed in a console in another folder.
line=$(grep -F '  "C:\Program Files\Pelmar\pelmar-cli" ' "$folder/README.txt") ||
  fail "README.txt gives no full-path example"
printf '@echo off\r\n%s\n' "$line" >"$work/example.bat"
(cd "$work" && timeout 60 wine cmd /c example.bat | tr -d '\r' | grep 'Zoom' >/dev/null) ||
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

echo "== the installer's pages, driven by the keyboard"
# xdotool's key presses reach Wine's windows as real input, and xwd reads a
# window's pixels: a wizard page with the side picture (welcome, finish) has
# other colours at its left than in its text, at two heights; the other
# pages have the same box or background across both points.
pixel() {
  local file=$1 x=$2 y=$3 head
  head=($(od -An -tu4 --endian=big -N 100 "$file"))
  # header size, bits per pixel (12th field), bytes per line, colours (20th)
  od -An -tx1 -j $((head[0] + head[19] * 12 + y * head[12] + x * head[11] / 8)) \
    -N $((head[11] / 8)) "$file"
}
side_picture() {
  xwd -id "$1" -silent >"$work/page.xwd" 2>/dev/null || return 1
  [ "$(pixel "$work/page.xwd" 40 150)" != "$(pixel "$work/page.xwd" 300 150)" ] &&
    [ "$(pixel "$work/page.xwd" 40 250)" != "$(pixel "$work/page.xwd" 300 250)" ]
}
timeout 300 wine "$installer" >/dev/null 2>&1 &
setup=""
for _ in $(seq 120); do
  setup=$(xdotool search --name '^Pelmar .* Setup' 2>/dev/null | head -n 1) && [ -n "$setup" ] && break
  sleep 0.5
done
[ -n "$setup" ] || fail "no installer window"
for _ in $(seq 60); do side_picture "$setup" && break; sleep 0.5; done
side_picture "$setup" || fail "the installer does not open on a welcome page"
# Return takes the default button: Next, I Agree, Install; the files land
# after the last.
for _ in $(seq 10); do
  xdotool key Return
  for _ in $(seq 20); do [ -e "$installed/uninstall.exe" ] && break 2; sleep 0.1; done
done
[ -e "$installed/uninstall.exe" ] || fail "the installer's pages did not lead to installing"
for _ in $(seq 120); do side_picture "$setup" && break; sleep 0.5; done
side_picture "$setup" || fail "the installer ends on no finish page"
# Finish, with Run Pelmar ticked as it comes, starts the installed program.
xdotool key Return
# Pelmar started in this Wine prefix, not in another run's.
running() {
  local pid args
  while read -r pid args; do
    [ "$args" = 'C:\Program Files\Pelmar\pelmar.exe' ] &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -Fx "WINEPREFIX=$WINEPREFIX" >/dev/null && return 0
  done < <(ps -eo pid=,args=)
  return 1
}
for _ in $(seq 120); do running && break; sleep 0.5; done
running || fail "Finish with Run Pelmar ticked did not start Pelmar"
wait
timeout 60 wine taskkill /im pelmar.exe >/dev/null
for _ in $(seq 60); do running || break; sleep 0.5; done
timeout 120 wine "C:\\Program Files\\Pelmar\\uninstall.exe" /S
for _ in $(seq 60); do [ -e "$installed" ] || break; sleep 0.5; done
[ ! -e "$installed" ] || fail "files left behind after the second install: $(find "$installed" | head)"

echo "packages: zip and installer pass"
