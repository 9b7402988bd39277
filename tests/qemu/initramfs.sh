#!/usr/bin/env bash
# Builds the guest's initramfs: a static busybox, the kernel's USB serial
# modules with the ones they depend on, pelmar-cli with its shared
# libraries, the example command file, and guest-init.sh as /init.
# usage: initramfs.sh BUILD_DIR KERNEL_ROOT VERSION OUT.cpio.gz
set -euo pipefail
build=$(realpath "$1")
kroot=$(realpath "$2")
kver=$3
out=$(realpath -m "$4")
here=$(dirname "$(realpath "$0")")
source_dir=$(realpath "$here/../..")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
modinfo_of() { modinfo -b "$kroot" -k "$kver" "$@"; }

mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,lib/modules,pelmar}
# A dynamic busybox would need its libraries too; Debian's busybox-static
# has none.
if ldd /bin/busybox >/dev/null 2>&1; then
  echo "/bin/busybox is not static: install busybox-static" >&2
  exit 1
fi
cp /bin/busybox "$root/bin/busybox"
# --list names busybox itself: a link in its place would make it a loop.
for applet in $("$root/bin/busybox" --list); do
  [[ $applet == busybox ]] || ln -s busybox "$root/bin/$applet"
done

# Each module after those it needs (modinfo's depends=), uncompressed, since
# busybox's insmod reads a plain object only.
order=()
add_module() {
  local module=$1 needed file
  for needed in "${order[@]}"; do [[ $needed == "$module" ]] && return 0; done
  for needed in $(modinfo_of -F depends "$module" | tr ',' ' '); do add_module "$needed"; done
  file=$(modinfo_of -n "$module")
  case $file in
    *.ko) cp "$file" "$root/lib/modules/$module.ko" ;;
    *.ko.xz) xz -dc "$file" >"$root/lib/modules/$module.ko" ;;
    *.ko.zst) zstd -qdc "$file" >"$root/lib/modules/$module.ko" ;;
    *) echo "cannot unpack module $file" >&2; exit 1 ;;
  esac
  order+=("$module")
}
for module in xhci_pci ftdi_sio; do add_module "$module"; done
printf '%s\n' "${order[@]}" >"$root/lib/modules/load-order"

# pelmar-cli and the libraries ldd names, at the paths the loader looks in.
install -m 755 "$build/tools/pelmar-cli" "$root/pelmar/pelmar-cli"
strip --strip-debug "$root/pelmar/pelmar-cli"
for lib in $(ldd "$build/tools/pelmar-cli" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
cp "$source_dir/examples/ptz-camera.csv" "$root/pelmar/"

install -m 755 "$here/guest-init.sh" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"
echo "initramfs $(du -h "$out" | cut -f1), modules: ${order[*]}"
