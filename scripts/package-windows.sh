#!/usr/bin/env bash
# Makes the Windows packages from the Release cross-build in build-windows/
# (scripts/build-windows.sh makes it): a portable zip and an NSIS installer
# (packaging/windows/pelmar.nsi, with the uninstaller of uninstall.nsi inside),
# both in build-windows/packages/. Prints the two paths.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-windows}"

missing=()
for p in nsis zip; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[[ -f "$build/ui/win32/pelmar.exe" ]] || scripts/build-windows.sh --build-only

version=$(sed -n 's/^project(Pelmar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="pelmar-$version-windows-x64"
out="$build/packages"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip" "$out/pelmar-$version-setup.exe"
mkdir -p "$stage"
cp "$build/ui/win32/pelmar.exe" "$build/tools/pelmar-cli.exe" "$stage/"
# Windows editors want CRLF line ends in text files.
sed 's/$/\r/' examples/ptz-camera.csv >"$stage/ptz-camera.csv"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
(cd "$out" && zip -q -r -X "$name.zip" "$name")

cp ui/resources/windows/pelmar.ico "$stage/"
# The uninstaller first: the installer carries it as one of its files.
makensis -V2 -DVERSION="$version" -DICON="$(realpath "$stage")/pelmar.ico" \
  -DOUTFILE="$(realpath "$stage")/uninstall.exe" packaging/windows/uninstall.nsi
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
  -DOUTFILE="$(realpath "$out")/pelmar-$version-setup.exe" packaging/windows/pelmar.nsi
rm -rf "$stage"
echo "$out/$name.zip"
echo "$out/pelmar-$version-setup.exe"
