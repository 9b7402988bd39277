#!/usr/bin/env bash
# Checks a built Debian package of Pelmar: its contents, lintian, the desktop
# entry and the AppStream file; runs its programs unpacked; and, as root,
# installs it with apt, runs it from the system and removes it again.
set -euo pipefail
deb=$(realpath "$1")
id=org.pelmar.Pelmar
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== contents"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | tee "$work/contents"
for path in usr/bin/pelmar usr/bin/pelmar-cli usr/bin/pelmar-camera \
  usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/48x48/apps/$id.png \
  usr/share/man/man1/pelmar.1.gz usr/share/man/man1/pelmar-cli.1.gz \
  usr/share/man/man1/pelmar-camera.1.gz usr/share/pelmar/ptz-camera.csv \
  usr/share/doc/pelmar/copyright; do
  if ! awk '{print $6}' "$work/contents" | grep -x "./$path" >/dev/null; then
    echo "the package lacks /$path" >&2
    exit 1
  fi
done

# Errors and warnings fail; lintian's information tags are printed. The one
# left, binary-has-unneeded-section .comment, is the compiler's version
# string that CPack's plain strip keeps.
echo "== lintian"
lintian --display-info --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)

echo "== desktop entry and AppStream metadata"
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
# The metadata, the desktop entry and the icon found together, as software
# centres look them up.
appstreamcli validate-tree --no-net "$root"

echo "== the unpacked programs"
"$root/usr/bin/pelmar-cli" check "$root/usr/share/pelmar/ptz-camera.csv" | tail -n 3
"$root/usr/bin/pelmar" --version
if ! zcat "$root/usr/share/man/man1/pelmar.1.gz" | grep -x '\.I /usr/share/pelmar/ptz\\-camera\.csv' >/dev/null; then
  echo "the manual page names another place for the example than the package" >&2
  exit 1
fi
if grep -l -F "$source_dir" "$root"/usr/bin/*; then
  echo "a path of the build machine is compiled into the programs above" >&2
  exit 1
fi

if [[ $(id -u) -eq 0 ]]; then
  echo "== installed with apt, run, removed"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  pelmar-cli check /usr/share/pelmar/ptz-camera.csv >/dev/null
  out=$(QT_QPA_PLATFORM=offscreen pelmar --demo --exit-when-shown 2>/dev/null)
  # The example it loaded, then its network camera's address.
  test "$(sed -n 1p <<<"$out")" = "pelmar: demo commands from /usr/share/pelmar/ptz-camera.csv"
  [[ "$(sed -n 2p <<<"$out")" =~ ^"pelmar: demo network camera at udp:127.0.0.1:"[0-9]+$ ]]
  man -w pelmar pelmar-cli pelmar-camera
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pelmar >/dev/null
  if [[ -e /usr/bin/pelmar ]] || dpkg-query -W -f='${Status}' pelmar 2>/dev/null |
    grep -q "install ok installed"; then
    echo "pelmar is still installed after apt-get remove" >&2
    exit 1
  fi
fi
echo "package checked: $deb"
