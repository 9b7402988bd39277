#!/usr/bin/env bash
# pelmar-cli against a real USB serial driver: Debian's kernel booted under
# QEMU (software emulation, no network), QEMU's emulated FTDI adapter bound by
# the kernel's own ftdi_sio driver, pelmar-camera on the host behind it, and
# the adapter pulled out and plugged back through QEMU's monitor while
# pelmar-cli presses buttons on it. See guest-init.sh for what is checked.
# usage: tests/qemu/run.sh [BUILD_DIR]   (default: build)
# Needs pelmar-cli and pelmar-camera built in BUILD_DIR, and what
# PELMAR_WITH_QEMU=1 scripts/install-deps.sh installs. The kernel is kept in
# BUILD_DIR/qemu/kernel, the logs go to BUILD_DIR/qemu. Skips, saying why,
# only where no guest can be run at all.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
work=$build/qemu
mkdir -p "$work"
start=$(date +%s.%N)
elapsed() { awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f s", e - s }'; }
skip() {
  echo "qemu stage skipped: $*"
  exit 0
}

[[ $(uname -s) == Linux ]] || skip "it boots a Linux guest from Debian's packages, not on $(uname -s)"
missing=()
for program in qemu-system-x86_64 cpio modinfo depmod dpkg-deb python3 stty; do
  command -v "$program" >/dev/null || missing+=("$program")
done
[[ -x /bin/busybox ]] || missing+=(busybox)
if ((${#missing[@]} > 0)); then
  echo "qemu stage: missing ${missing[*]}: run PELMAR_WITH_QEMU=1 scripts/install-deps.sh" >&2
  exit 1
fi
for program in tools/pelmar-cli sim/pelmar-camera; do
  if [[ ! -x $build/$program ]]; then
    echo "qemu stage: $build/$program is not built" >&2
    exit 1
  fi
done

status=0
kernel=$("$here/kernel.sh" "$work/kernel") || status=$?
((status != 3)) || skip "no Debian kernel with the ftdi_sio driver could be had (see above)"
((status == 0)) || exit "$status"
read -r kroot kver <<<"$kernel"
echo "kernel $kver from $kroot ($(elapsed))"
"$here/initramfs.sh" "$build" "$kroot" "$kver" "$work/initrd.gz"
echo "initramfs built ($(elapsed))"
# drive.py bounds the guest; timeout bounds drive.py, should QEMU itself wedge.
status=0
timeout --kill-after=10 150 python3 "$here/drive.py" "$build/sim/pelmar-camera" \
  "$kroot/boot/vmlinuz-$kver" "$work/initrd.gz" "$work" 120 >"$work/drive.log" 2>&1 || status=$?
grep -E 'CHECK|INFO|HOST|qemu stage|PELMAR-QEMU [0-9.]+ (case|done|watchdog)' "$work/drive.log" || true
if ((status != 0)); then
  echo "--- the guest's last lines (all of it: $work/drive.log)"
  tail -n 40 "$work/drive.log"
  echo "qemu stage FAILED in $(elapsed)"
  exit 1
fi
echo "qemu stage passed in $(elapsed)"
