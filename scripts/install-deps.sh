#!/usr/bin/env bash
# Installs the Debian packages that Pelmar builds, tests and runs with, where
# they are missing. Works as root or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  xvfb xauth
  librsvg2-bin
)
if [[ "${PELMAR_WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The benchmarks' table is put together by bench/figures.py.
if [[ "${PELMAR_WITH_BENCH:-0}" == 1 ]]; then
  packages+=(python3)
fi
# The real USB serial driver stage (tests/qemu): QEMU, the guest's busybox,
# the initramfs' archiver, the module tools that order and index the
# kernel's drivers, and the host side's driver script.
if [[ "${PELMAR_WITH_QEMU:-0}" == 1 ]]; then
  packages+=(qemu-system-x86 busybox-static cpio kmod python3)
fi
# The independent VISCA over IP controller that scripts/share-client-test.sh
# drives a shared camera with comes from the npm registry.
if [[ "${PELMAR_WITH_NPM:-0}" == 1 ]]; then
  packages+=(npm)
fi
# The Debian package: built by CPack (dpkg-shlibdeps, file), then checked.
if [[ "${PELMAR_WITH_PACKAGING:-0}" == 1 ]]; then
  packages+=(dpkg-dev file lintian desktop-file-utils appstream)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
