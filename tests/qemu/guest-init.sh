#!/bin/sh
# /init of the guest. Debian's own ftdi_sio driver makes /dev/ttyUSB0 of
# QEMU's emulated FTDI adapter; pelmar-cli runs presses on it while the host
# pulls the adapter out and plugs it back (device_del and device_add on
# QEMU's monitor), once for each way of naming the port.
# Lines "PELMAR-QEMU <uptime> <tag> ..." ask the host to act or tell it where
# the guest is (drive.py reads them); "CHECK ok" and "CHECK FAIL" lines are
# the assertions, "INFO" lines what was seen.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
up() { cut -d' ' -f1 /proc/uptime; }
say() { echo "PELMAR-QEMU $(up) $*"; }
# The host's timeout is the second bound; this one powers off in any case.
(sleep 100; say watchdog; poweroff -f) &

failures=0
pass() { echo "CHECK ok   $*"; }
fail() { echo "CHECK FAIL $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...
check() {
  what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# wait_until HUNDREDTHS COMMAND...: true as soon as COMMAND is, false when
# the time has run out.
wait_until() {
  n=$1
  shift
  while ! "$@"; do
    [ "$n" -gt 0 ] || return 1
    usleep 10000
    n=$((n - 1))
  done
}
present() { [ -e "$1" ]; }
absent() { [ ! -e "$1" ]; }
same() { [ "$1" = "$2" ]; }

CLI=/pelmar/pelmar-cli
CSV=/pelmar/ptz-camera.csv
TAB=$(printf '\t')
BY_ID=/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_PELMAR0001-if00-port0
POWER_ON="81 01 04 00 02 FF"
DONE_REPLY="90 41 FF 90 51 FF"

# The by-id link that udev makes, made by mdev for each ttyUSB from the
# same sysfs attributes, so that pelmar-cli can tell the adapter by name.
cat >/etc/mdev.conf <<'CONF'
ttyUSB[0-9]+ 0:0 660 */etc/by-id.sh
CONF
cat >/etc/by-id.sh <<'SH'
#!/bin/sh
mkdir -p /dev/serial/by-id
if [ "$ACTION" = remove ]; then
  for l in /dev/serial/by-id/*; do
    [ "$(readlink "$l")" = "../../$MDEV" ] && rm -f "$l"
  done
  exit 0
fi
d=$(readlink -f /sys/class/tty/$MDEV/device); i=${d%/*}; u=${i%/*}
n="usb-$(cat $u/manufacturer)_$(cat $u/product)_$(cat $u/serial)-if$(cat $i/bInterfaceNumber)-port$(cat $d/port_number)"
ln -sf "../../$MDEV" "/dev/serial/by-id/$(echo "$n" | tr ' ' _)"
SH
chmod +x /etc/by-id.sh
mdev -d

for m in $(cat /lib/modules/load-order); do
  insmod /lib/modules/$m.ko || fail "insmod $m"
done
say modules-loaded
if ! wait_until 3000 present $BY_ID; then
  fail "the adapter came up as /dev/ttyUSB0 with its by-id name: $(ls /dev/ttyUSB* /dev/serial/by-id 2>&1)"
  say done $failures
  poweroff -f
fi
say adapter-present
driver=$(basename "$(readlink /sys/class/tty/ttyUSB0/device/driver)")
check "QEMU's adapter is /dev/ttyUSB0, bound by the kernel's $driver driver" same "$driver" ftdi_sio
$CLI ports >/tmp/ports 2>&1
cat /tmp/ports
check "pelmar-cli ports lists /dev/ttyUSB0 as port 33 with its by-id name" \
  grep -q -x "33$TAB/dev/ttyUSB0${TAB}QEMU QEMU USB SERIAL$TAB$BY_ID" /tmp/ports

press_count=40
presses=""
i=0
while [ $i -lt $press_count ]; do
  presses="$presses press 1"
  i=$((i + 1))
done
after_back=3

# The trace's records that passed (a reply that answered the message).
passed_at_least() { [ "$(grep -c "${TAB}in$TAB.*${TAB}passed$TAB" "$2" 2>/dev/null)" -ge "$1" ] 2>/dev/null; }
# Presses pelmar-cli is through with: each passed or showed one box, but the
# one that met the loss, which showed two (the system's words, the loss).
presses_done() {
  passed=$(grep -c "${TAB}in$TAB.*${TAB}passed$TAB" "$1" 2>/dev/null)
  boxes=$(awk -F "$TAB" 'NF < 6' "$1" 2>/dev/null | wc -l)
  echo $((passed + boxes - 1))
}
presses_done_at_least() { [ "$(presses_done "$2")" -ge "$1" ]; }
adapter_ready() { [ -e /dev/ttyUSB0 ] && [ "$(readlink $BY_ID)" = ../../ttyUSB0 ]; }
# What the trace says from the loss on: gone and reopened records, then the
# messages sent and the replies that passed after the reopened one.
trace_after_loss() {
  awk -F "$TAB" -v power="$POWER_ON" -v reply="$DONE_REPLY" '
    NF >= 6 && $6 == "gone" { gone++; if (!reopened) gone_first = 1; next }
    NF >= 6 && $6 == "reopened" { reopened++; next }
    NF >= 6 && reopened && $3 == "out" && $5 == power && $6 == "sent" { sent++ }
    NF >= 6 && reopened && $3 == "in" && $5 == reply && $6 == "passed" { passed++ }
    END { printf "%d %d %d %d %d\n", gone, reopened, gone_first, sent, passed }' "$1"
}
# The words of the first record marked as a fault.
first_fault() { awk -F "$TAB" 'NF >= 9 && $7 == "!" { print $6 ": " $9; exit }' "$1"; }
# Lines that are not trace records, from the loss message on.
said_after_loss() {
  awk -F "$TAB" -v loss="$1" 'index($0, loss) { seen = 1; next } seen && NF < 6' "$2"
}

# The speed the driver runs the line at, as stty tells it.
line_speed() { stty -F /dev/ttyUSB0 speed; }
# Whether the driver has the line raw: no canonical input, no echo, output
# as it is written.
line_is_raw() {
  stty -a -F /dev/ttyUSB0 | tr ' ' '\n' >/tmp/settings
  for setting in -icanon -echo -opost; do grep -q -x -e "$setting" /tmp/settings || return 1; done
}
reopened_passes_at_least() { [ "$(trace_after_loss "$2" | cut -d' ' -f5)" -ge "$1" ] 2>/dev/null; }

# pull_during_presses NAME PORT NAME_IN_MESSAGES SPEED BACK
# BACK is how pelmar-cli meets the adapter plugged back: "wait-port" (the
# action that waits for it) or "next-press" (a pause, then the presses,
# the first of which opens it again). False when the adapter is not there as
# /dev/ttyUSB0 to start with, which leaves the cases after it nothing to do.
pull_during_presses() {
  if ! wait_until 500 adapter_ready; then
    fail "$1: the adapter is there as /dev/ttyUSB0 with its by-id name to start with:" \
      "$(ls /dev/ttyUSB* 2>&1)"
    return 1
  fi
  name=$1
  port=$2
  shown=$3
  speed=$4
  back=$5
  out=/tmp/$name.out
  rc_file=/tmp/$name.rc
  loss="The device of port $shown is gone. Pelmar opens it again, with the same settings, when it is back."
  still="The device of port $shown is gone: Pelmar opens it again when it is back"
  case $back in
    wait-port) meet="wait-port 10" ;;
    next-press) meet="wait 5" ;;
  esac
  say case $name: open $port $speed, $press_count presses, pulled out and plugged back, $meet, \
    $after_back presses, wait 1
  found=$(stty -g -F /dev/ttyUSB0)
  back_presses=""
  i=0
  while [ $i -lt $after_back ]; do
    back_presses="$back_presses press 1"
    i=$((i + 1))
  done
  rm -f $rc_file
  # The pause at the end keeps the reopened port open for a look at it.
  (
    timeout 40 $CLI --trace open $port $speed load $CSV reply on $presses $meet $back_presses \
      wait 1 >$out 2>&1
    echo $? >$rc_file
  ) &
  # Pulled out once a few presses have passed: it lands among the rest.
  if ! wait_until 2000 passed_at_least 3 $out; then
    fail "$name: pelmar-cli's first presses on the adapter passed: $(tail -n 3 $out 2>&1)"
    return 1
  fi
  say unplug-now $name
  check "$name: /dev/ttyUSB0 goes when the adapter is pulled out" wait_until 500 absent /dev/ttyUSB0
  check "$name: pelmar-cli says that the device is gone" wait_until 1000 grep -q -F "$loss" $out
  # Plugged back once the presses are over, so that what meets it is the
  # action after them however slow the guest is.
  if ! wait_until 3000 presses_done_at_least $press_count $out; then
    fail "$name: pelmar-cli got through its $press_count presses ($(presses_done $out))"
  fi
  say replug-now $name
  (wait_until 3000 adapter_ready && say adapter-back $name) &
  # The records of the last press are written when the pause starts.
  if wait_until 2000 reopened_passes_at_least $after_back $out; then
    check "$name: while pelmar-cli holds the port opened again, the driver runs it at $speed" \
      same "$(line_speed)" $speed
    check "$name: and raw, as pelmar-cli first set it" line_is_raw
  fi
  if ! wait_until 4500 present $rc_file; then
    fail "$name: pelmar-cli ended"
    return 1
  fi
  rc=$(cat $rc_file)
  echo "--- pelmar-cli's messages (trace records left out)"
  awk -F "$TAB" 'NF < 6' $out | uniq -c
  echo "INFO $name: status $rc; $(grep -c "${TAB}passed$TAB" $out) replies passed;" \
    "first fault: $(first_fault $out)"
  check "$name: pelmar-cli's status is 1, for the presses that failed (it is $rc)" same "$rc" 1
  check "$name: the loss is said exactly once" same "$(grep -c -F "$loss" $out)" 1
  check "$name: the pull landed among the presses: later ones say the device is gone" \
    grep -q -F "$still" $out
  check "$name: after the loss message every action says only that the device is gone" \
    same "$(said_after_loss "$loss" $out | grep -v -c -F "$still")" 0
  check "$name: the trace says the port was reopened at $speed baud" \
    grep -q -F "the device of $shown is back: reopened at $speed baud" $out
  set -- $(trace_after_loss $out)
  check "$name: the trace has one gone record, then one reopened record" same "$1 $2 $3" "1 1 1"
  check "$name: after the reopened record all $after_back presses were sent without an open" \
    same "$4" $after_back
  check "$name: and the camera's replies passed ($5)" same "$5" $after_back
  sent_after=$4
  check "$name: the adapter is back as /dev/ttyUSB0, not under another name" \
    same "$(ls /dev/ttyUSB* 2>&1)" /dev/ttyUSB0
  check "$name: its by-id name is back and leads to ttyUSB0" \
    same "$(readlink $BY_ID)" ../../ttyUSB0
  left=$(stty -g -F /dev/ttyUSB0)
  check "$name: the line is left with the settings pelmar-cli found" same "$left" "$found"
  [ "$left" = "$found" ] || echo "INFO found $found, left $left"
  say case-end $name $sent_after
}

# The other way round, to show what the checks above stand on: a descriptor
# still open on the device pulled out keeps its name taken, and the adapter
# plugged back becomes ttyUSB1.
held_descriptor() {
  exec 3<>/dev/ttyUSB0
  say unplug-now held
  wait_until 500 absent /dev/ttyUSB0
  say replug-now held
  wait_until 3000 present $BY_ID
  check "held: with a descriptor kept open across the pull, the adapter comes back as ttyUSB1" \
    same "$(ls /dev/ttyUSB* 2>&1)" /dev/ttyUSB1
  exec 3<&-
}

pull_during_presses by-path /dev/ttyUSB0 /dev/ttyUSB0 9600 wait-port &&
  pull_during_presses by-number 33 /dev/ttyUSB0 19200 next-press &&
  pull_during_presses by-id $BY_ID $BY_ID 115200 wait-port &&
  held_descriptor

echo "--- kernel log (usb)"
dmesg | grep -i -E 'usb|ftdi' | tail -n 12
say done $failures
poweroff -f
