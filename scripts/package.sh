#!/usr/bin/env bash
# Builds the Debian package of Pelmar from a Release build (folder build-deb,
# or the one given) and prints the package's path as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-deb}"

PELMAR_WITH_PACKAGING=1 scripts/install-deps.sh

# Debian's hardening and reproducibility flags, as a Debian build passes them.
# The optimisation stays the Release build's own, and no debug information is
# made, since the package is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags=()
for flag in $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS); do
  [[ $flag == -g || $flag == -O2 ]] || cxxflags+=("$flag")
done
# The prefix is the package's, so that the manual pages name the paths the
# package installs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="${cxxflags[*]}" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  >/dev/null
cmake --build "$build" >&2
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/packages/pelmar_*.deb
