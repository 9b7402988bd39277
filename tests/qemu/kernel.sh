#!/usr/bin/env bash
# Finds a Debian kernel whose modules include the FTDI USB serial driver:
# the one installed under /boot, else one unpacked earlier into CACHE, else
# the package that linux-image-amd64 depends on, fetched with apt-get
# download and unpacked into CACHE. Installing that package would also build
# an initrd for this host, which takes minutes and is not wanted here.
# usage: kernel.sh CACHE
# Prints "KERNEL_ROOT VERSION" (KERNEL_ROOT holds boot/ and lib/modules/).
# Exit 3, with the reason on stderr, when no kernel can be had.
set -euo pipefail
cache=$(realpath -m "$1")

has_driver() { # ROOT VERSION
  [[ -e $1/boot/vmlinuz-$2 ]] &&
    compgen -G "$1/lib/modules/$2/kernel/drivers/usb/serial/ftdi_sio.ko*" >/dev/null
}

shopt -s nullglob
# Newest first, by name.
newest_first() { printf '%s\n' "$@" | sort -r; }

for k in $(newest_first /boot/vmlinuz-*); do
  v=${k#/boot/vmlinuz-}
  # /boot/vmlinuz-* is readable by root only on Debian.
  if [[ -r $k ]] && has_driver / "$v"; then
    echo "/ $v"
    exit 0
  fi
done

root=$cache/root
for k in $(newest_first "$root"/boot/vmlinuz-*); do
  v=${k#"$root"/boot/vmlinuz-}
  if has_driver "$root" "$v" && [[ -e $root/lib/modules/$v/modules.dep ]]; then
    echo "$root $v"
    exit 0
  fi
done

# The first kernel package the meta-package depends on. sed reads the whole
# answer: a reader that stops early could break the pipe.
package_of_meta() {
  local all
  all=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p') || true
  echo "${all%%$'\n'*}"
}
pkg=$(package_of_meta)
if [[ -z $pkg && $(id -u) -eq 0 ]]; then
  apt-get update -qq >&2 || true
  pkg=$(package_of_meta)
fi
if [[ -z $pkg ]]; then
  echo "no kernel under /boot and apt knows no package behind linux-image-amd64" >&2
  exit 3
fi
version=${pkg#linux-image-}
echo "fetching $pkg (kept in $cache)" >&2
mkdir -p "$cache/download"
rm -f "$cache/download/"*.deb
# As root apt would fetch as its own user, who may not reach CACHE.
sandbox=()
[[ $(id -u) -ne 0 ]] || sandbox=(-o APT::Sandbox::User=root)
if ! (cd "$cache/download" && apt-get download -q "${sandbox[@]}" "$pkg" >&2); then
  echo "apt-get download $pkg failed" >&2
  exit 3
fi
# Only what the guest needs: the kernel, the USB drivers, the module tables.
rm -rf "$root.new"
mkdir -p "$root.new"
dpkg-deb --fsys-tarfile "$cache/download/${pkg}_"*.deb |
  tar -x -C "$root.new" --wildcards './boot/vmlinuz-*' \
    './lib/modules/*/kernel/drivers/usb/*' './lib/modules/*/modules.*'
depmod -b "$root.new" "$version"
rm -rf "$root" "$cache/download"
mv "$root.new" "$root"
if ! has_driver "$root" "$version"; then
  echo "$pkg has no ftdi_sio module" >&2
  exit 3
fi
echo "$root $version"
