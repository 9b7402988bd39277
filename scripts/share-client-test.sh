#!/usr/bin/env bash
# Drives `pelmar-cli share` with a VISCA over IP controller that no one here
# wrote: the npm package visca-over-ip, at the version tests/share_client's
# lockfile pins, installed with `npm ci` into the build tree (kept there for
# the next run). The virtual camera on a pty stands behind the shared line,
# completing its commands 300 ms after their acknowledge and answering the IR
# cut filter inquiry with a syntax error: the controller must see a command
# acknowledged and completed, an inquiry's value and that error, and the
# camera's log must show each message's bytes as the controller sent them and
# each reply's as the controller got it. Everything stays on the loopback;
# every wait is bounded. npm comes from Debian's npm package
# (PELMAR_WITH_NPM=1 scripts/install-deps.sh) where the machine has none.
# usage: scripts/share-client-test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cd "$root"

command -v npm >/dev/null && command -v node >/dev/null || PELMAR_WITH_NPM=1 scripts/install-deps.sh
test -x "$build/tools/pelmar-cli" && test -x "$build/sim/pelmar-camera" || {
  echo "build pelmar-cli and pelmar-camera in $build first (bash scripts/test.sh)" >&2
  exit 1
}
client="$build/share-client"
mkdir -p "$client"
# Installed again only when the lockfile changed; a run that stopped half
# way leaves no marker and is done afresh.
if ! cmp -s tests/share_client/package-lock.json "$client/installed.lock"; then
  rm -rf "$client/node_modules" "$client/installed.lock"
  cp tests/share_client/package.json tests/share_client/package-lock.json "$client/"
  (cd "$client" && timeout 300 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) || {
    echo "npm ci could not install visca-over-ip from the npm registry into $client" >&2
    exit 1
  }
  cp tests/share_client/package-lock.json "$client/installed.lock"
fi
cp tests/share_client/sequence.js "$client/"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
# A timeout's TERM ends the script through its EXIT trap, the camera and the
# share with it.
trap 'exit 1' TERM INT
"$build/sim/pelmar-camera" --style no-ir-cut --log --complete-after 300 \
  >"$work/camera.out" 2>"$work/camera.log" &
# Each program is waited for until it says where it is, up to a minute: a
# loaded machine may take seconds to start one.
for _ in $(seq 600); do [[ -s "$work/camera.out" ]] && break; sleep 0.1; done
device=$(head -1 "$work/camera.out")
[[ -n "$device" ]] || { echo "pelmar-camera did not start" >&2; cat "$work/camera.log" >&2; exit 1; }
"$build/tools/pelmar-cli" --trace --share-udp 0 --share-udp-raw 0 share "$device" 9600 \
  >"$work/share.out" 2>"$work/share.trace" &
share=$!
for _ in $(seq 600); do grep -q '^sharing on udp-raw:' "$work/share.out" && break; sleep 0.1; done
port=$(sed -n 's/^sharing on udp-raw:127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/share.out")
[[ -n "$port" ]] || { echo "pelmar-cli share did not say where it listens" >&2; cat "$work/share.out" "$work/share.trace" >&2; exit 1; }

fail() { echo "$1" >&2; echo "-- visca-over-ip:" >&2; cat "$work/client.out" >&2; echo "-- pelmar-cli --trace:" >&2; cat "$work/share.trace" >&2; echo "-- pelmar-camera --log:" >&2; cat "$work/camera.log" >&2; exit 1; }
(cd "$client" && timeout 30 node sequence.js "$port") >"$work/client.out" 2>&1 || fail "visca-over-ip did not get through its sequence"
kill -TERM "$share"
wait "$share" || true
steps=$(grep -E '^(command|inquiry) ' "$work/client.out")

# What the package said of each step.
grep -qx 'command 81 01 04 07 02 FF: ack, complete' <<<"$steps" || fail "the zoom command was not acknowledged and completed"
value=$(sed -n 's/^inquiry 81 09 04 00 FF: value \([0-9A-F ]*\)$/\1/p' <<<"$steps")
[[ -n "$value" ]] || fail "the power inquiry's value did not come back"
grep -qE '^inquiry 81 09 04 01 FF: error' <<<"$steps" || fail "the IR cut inquiry's error did not come back"
# Each message reached the line once, byte for byte as it came: what the
# share's trace took from the controller is what the camera read.
sent=$(awk -F'\t' '$3 == "out" && $9 ~ /^from 127\.0\.0\.1:/ { print $5 }' "$work/share.trace")
received=$(awk -F'\t' '$3 == "out" && $6 == "received" { print $5 }' "$work/camera.log")
[[ "$sent" == $'81 01 04 07 02 FF\n81 09 04 00 FF\n81 09 04 01 FF' && "$sent" == "$received" ]] ||
  fail "the controller sent '$sent', the camera received '$received'"
# And each reply the camera sent is a datagram the controller got, in order:
# the value's bytes and the error's as the camera wrote them.
replied=$(awk -F'\t' '$3 == "in" && $6 == "reply" { print $5 }' "$work/camera.log")
got=$(sed -n 's/^reply //p' "$work/client.out")
[[ "$replied" == "$got" && "$replied" == *"90 50 $value FF"* && "$replied" == *"90 60 02 FF"* ]] ||
  fail "the camera replied '$replied', the controller got '$got'"
grep -q 'Completion socket 1; later, to 127.0.0.1:' "$work/share.trace" || fail "no late completion in the trace"

echo "visca-over-ip through pelmar-cli share (udp-raw:127.0.0.1:$port):"
sed 's/^/  /' <<<"$steps"
echo "pelmar-camera --log, the serial line's bytes:"
cut -f3,5,6,9 "$work/camera.log" | sed 's/^/  /'
