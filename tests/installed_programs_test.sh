#!/bin/sh
# Installs the build into a temporary DESTDIR and runs the installed programs
# from there: they must find their data beside themselves, not in the tree
# they were built from.
# usage: installed_programs_test.sh CMAKE BUILD_DIR VERSION_TEXT
set -eu
cmake=$1 build=$2 version=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null
bin="$root/usr/bin"
example="$root/usr/share/pelmar/ptz-camera.csv"

# No message and no warning: exit status 0.
"$bin/pelmar-cli" check "$example" >/dev/null

out=$("$bin/pelmar" --version)
test "$out" = "$version"

# The demo prints what its file-name box shows, which the panel fills only once
# the file has opened; a failed load would stop at a message box instead.
# It also says where its network camera answers.
out=$(QT_QPA_PLATFORM=offscreen "$bin/pelmar" --demo --exit-when-shown)
if [ "$(printf '%s\n' "$out" | sed -n 1p)" != "pelmar: demo commands from $example" ]; then
  echo "the installed demo did not load the installed example: $out" >&2
  exit 1
fi
if ! printf '%s\n' "$out" | sed -n 2p | grep -Eqx 'pelmar: demo network camera at udp:127\.0\.0\.1:[0-9]+'; then
  echo "the installed demo did not say where its network camera answers: $out" >&2
  exit 1
fi
