#!/usr/bin/env bash
# The same pelmar-cli sessions on Linux and, under Wine, on Windows, each
# against a fresh pelmar-camera: the bytes the camera received, the replies
# and outcomes in the trace, the boxes, what "show" prints and the exit
# status must agree. Run by scripts/build-windows.sh, inside its Wine prefix.
# Usage: cli_sessions.sh CAMERA LINUX-CLI WINDOWS-CLI WORKDIR
set -euo pipefail
camera=$1 linux_cli=$2 windows_cli=$3 work=$4
example=$(cd "$(dirname "$0")/../.." && pwd)/examples/ptz-camera.csv
com=6
failures=0
camera_pid=""

start_camera() {  # options...; sets camera_pid and pty
  "$camera" --log "$@" >"$work/session-camera.out" 2>"$work/session-camera.log" </dev/null &
  camera_pid=$!
  for _ in $(seq 100); do [ -s "$work/session-camera.out" ] && break; sleep 0.05; done
  pty=$(head -n 1 "$work/session-camera.out")
}
stop_camera() {
  kill "$camera_pid" 2>/dev/null || true
  wait "$camera_pid" 2>/dev/null || true
  camera_pid=""
}
trap 'stop_camera' EXIT

# Keeps what must agree: in trace lines direction, exchange, bytes, outcome and words
# (times and the port's name differ); other lines whole. Windows ends lines
# with CR LF.
normalise() {
  tr -d '\r' | awk -F'\t' 'NF >= 6 { print $3 "\t" $4 "\t" $5 "\t" $6 "\t" $NF; next } { print }'
}

# run_session NAME "CAMERA OPTIONS" ACTIONS...  (ACTIONS after "open PORT 9600")
run_session() {
  local name=$1 options=$2
  shift 2
  local status
  # shellcheck disable=SC2086
  start_camera $options
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
  status=0
  timeout 60 wine "$windows_cli" --trace open "$com" 9600 "$@" >"$work/$name.win.out" \
    2>"$work/$name.win.err" </dev/null || status=$?
  echo "$status" >"$work/$name.win.status"
  stop_camera
  normalise <"$work/session-camera.log" >"$work/$name.win.camera"

  # shellcheck disable=SC2086
  start_camera $options
  status=0
  timeout 60 "$linux_cli" --trace open "$pty" 9600 "$@" >"$work/$name.linux.out" \
    2>"$work/$name.linux.err" </dev/null || status=$?
  echo "$status" >"$work/$name.linux.status"
  stop_camera
  normalise <"$work/session-camera.log" >"$work/$name.linux.camera"

  local ok=1
  for part in status camera; do
    cmp -s "$work/$name.win.$part" "$work/$name.linux.$part" || {
      echo "$name: $part differs"
      diff "$work/$name.linux.$part" "$work/$name.win.$part" | head -20
      ok=0
    }
  done
  for part in out err; do
    diff <(normalise <"$work/$name.linux.$part") <(normalise <"$work/$name.win.$part") \
      >"$work/$name.$part.diff" || {
      echo "$name: standard $part differs"
      head -20 "$work/$name.$part.diff"
      ok=0
    }
  done
  if [ "$ok" = 1 ]; then
    echo "session $name: same on Linux and Windows (exit status $(cat "$work/$name.win.status"))"
  else
    failures=$((failures + 1))
  fi
}

run_session normal "" reply on load "$example" press 1 slide 2 100 connect show
run_session no-reply-support "" load "$example" press 2 slide 1 1 show
run_session error-reply "--style error" reply on load "$example" press 1 slide 2 5
run_session late-reply "--style late" reply on load "$example" press 1 press 2 press 3
run_session silent "--style silent" reply on load "$example" press 1 connect
run_session foreign-header "--style foreign" reply on load "$example" press 1
run_session acknowledge-only "--style ack-only" reply on load "$example" press 1
run_session other-address "--address 3" address 3 reply on load "$example" connect press 1

# A device that goes away: Linux sees the hang-up at the read, Wine at the
# next write, so only the end is compared: an error box and exit status 1.
start_camera --hang-up-after 2
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
status=0
timeout 60 wine "$windows_cli" open "$com" 9600 reply on load "$example" press 1 press 1 press 1 \
  >"$work/gone.win.out" 2>"$work/gone.win.err" </dev/null || status=$?
stop_camera
if [ "$status" = 1 ] && tr -d '\r' <"$work/gone.win.err" | grep -q '^pelmar-cli: '; then
  echo "session device-gone: error box and exit status 1: $(tr -d '\r' <"$work/gone.win.err" | grep '^pelmar-cli: ' | head -n 1)"
else
  echo "session device-gone: exit status $status"
  cat "$work/gone.win.err"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || { echo "$failures sessions differ"; exit 1; }
