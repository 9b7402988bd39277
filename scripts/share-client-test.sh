#!/usr/bin/env bash
# Drives `pelmar-cli share` with a VISCA over IP controller that no one here
# wrote: the npm package visca-over-ip, installed into the build tree. The
# virtual camera on a pty stands behind the shared line, completing its
# commands 300 ms after their acknowledge; the controller must see both, and
# the camera's log must show the command's bytes as the controller sent them.
# Everything stays on the loopback. Opt-in, as it fetches from the npm
# registry: PELMAR_WITH_NPM=1 scripts/install-deps.sh installs npm.
# usage: scripts/share-client-test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cd "$root"

# npm and node from Debian's npm package, unless the machine has them already.
command -v npm >/dev/null && command -v node >/dev/null || PELMAR_WITH_NPM=1 scripts/install-deps.sh
test -x "$build/tools/pelmar-cli" && test -x "$build/sim/pelmar-camera" || {
  echo "build pelmar-cli and pelmar-camera in $build first (bash scripts/test.sh)" >&2
  exit 1
}
client="$build/share-client"
mkdir -p "$client"
# One version, the one this script was written against.
if [[ ! -f "$client/node_modules/visca-over-ip/package.json" ]]; then
  (cd "$client" && npm install --no-audit --no-fund --ignore-scripts visca-over-ip@1.0.16)
fi
cp tests/share_client/zoom.js "$client/"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/sim/pelmar-camera" --log --complete-after 300 >"$work/camera.out" 2>"$work/camera.log" &
for _ in $(seq 50); do [[ -s "$work/camera.out" ]] && break; sleep 0.1; done
device=$(head -1 "$work/camera.out")
"$build/tools/pelmar-cli" --trace --share-udp 0 --share-udp-raw 0 share "$device" 9600 \
  >"$work/share.out" 2>"$work/share.trace" &
share=$!
for _ in $(seq 50); do grep -q '^sharing on udp-raw:' "$work/share.out" && break; sleep 0.1; done
port=$(sed -n 's/^sharing on udp-raw:127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/share.out")
[[ -n "$port" ]] || { echo "pelmar-cli share did not say where it listens" >&2; cat "$work/share.out" "$work/share.trace" >&2; exit 1; }

result=$(cd "$client" && node zoom.js "$port") || {
  echo "visca-over-ip: $result" >&2
  cat "$work/share.trace" >&2
  exit 1
}
kill -TERM "$share"
wait "$share" || true
fail() { echo "$1" >&2; cat "$work/share.trace" "$work/camera.log" >&2; exit 1; }
[[ "$result" == "ack complete" ]] || fail "visca-over-ip saw: $result"
# The controller's message reached the line once, byte for byte as it came:
# what the share's trace took from the controller is what the camera read.
sent=$(awk -F'\t' '$3 == "out" && $9 ~ /^from 127\.0\.0\.1:/ { print $5 }' "$work/share.trace")
received=$(awk -F'\t' '$3 == "out" && $6 == "received" { print $5 }' "$work/camera.log")
[[ -n "$sent" && "$sent" == "$received" && $(wc -l <<<"$sent") == 1 ]] ||
  fail "the controller sent '$sent', the camera received '$received'"
trace=$(cat "$work/share.trace")
grep -q 'Completion socket 1; later, to 127.0.0.1:' <<<"$trace" || fail "no late completion in the trace"
echo "visca-over-ip: $sent, then $result, through pelmar-cli share (udp-raw:127.0.0.1:$port)"
