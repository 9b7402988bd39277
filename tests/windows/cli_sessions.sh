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
  # Emptied here, not only by the camera's redirection, which happens in the
  # child some time later: until then the last camera's line would be read.
  : >"$work/session-camera.out"
  "$camera" --log "$@" >"$work/session-camera.out" 2>"$work/session-camera.log" </dev/null &
  camera_pid=$!
  for _ in $(seq 600); do [ -s "$work/session-camera.out" ] && break; sleep 0.05; done
  pty=$(head -n 1 "$work/session-camera.out")
  [ -n "$pty" ] || { echo "pelmar-camera $* named no port: $(cat "$work/session-camera.log")" >&2; exit 1; }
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
# CLI_FLAGS, when set, go before the actions on both sides (--fast-replies).
run_session() {
  local name=$1 options=$2
  shift 2
  local status
  # shellcheck disable=SC2086
  start_camera $options
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
  status=0
  timeout 60 wine "$windows_cli" ${CLI_FLAGS:-} --trace open "$com" 9600 "$@" >"$work/$name.win.out" \
    2>"$work/$name.win.err" </dev/null || status=$?
  echo "$status" >"$work/$name.win.status"
  stop_camera
  normalise <"$work/session-camera.log" >"$work/$name.win.camera"

  # shellcheck disable=SC2086
  start_camera $options
  status=0
  timeout 60 "$linux_cli" ${CLI_FLAGS:-} --trace open "$pty" 9600 "$@" >"$work/$name.linux.out" \
    2>"$work/$name.linux.err" </dev/null || status=$?
  echo "$status" >"$work/$name.linux.status"
  stop_camera
  normalise <"$work/session-camera.log" >"$work/$name.linux.camera"

  compare_session "$name" strict
}

# compare_session NAME strict|texts: with "texts", the system's own error
# texts (Linux's strerror, Windows' FormatMessage) may differ, so standard
# error is compared only in the trace's lines and in having a box.
compare_session() {
  local name=$1 mode=$2
  local ok=1
  if [ "$mode" = texts ]; then
    for side in linux win; do
      grep -v '^pelmar-cli: ' "$work/$name.$side.err" | tr -d '\r' | grep -v '![[:space:]]' \
        >"$work/$name.$side.trace" || true
      grep -q '^pelmar-cli: ' "$work/$name.$side.err" || {
        echo "$name: no error box on $side"
        ok=0
      }
    done
  fi
  local errpart=err
  [ "$mode" = texts ] && errpart=trace
  for part in status camera; do
    cmp -s "$work/$name.win.$part" "$work/$name.linux.$part" || {
      echo "$name: $part differs"
      diff "$work/$name.linux.$part" "$work/$name.win.$part" | head -20
      ok=0
    }
  done
  for part in out $errpart; do
    diff <(normalise <"$work/$name.linux.$part") <(normalise <"$work/$name.win.$part") \
      >"$work/$name.$part.diff" || {
      echo "$name: standard $part differs"
      head -20 "$work/$name.$part.diff"
      ok=0
    }
  done
  if [ "$ok" = 1 ]; then
    echo "session $name: same on Linux and Windows (exit status $(cat "$work/$name.win.status"))"
    [ "$mode" = texts ] && tr -d '\r' <"$work/$name.win.err" | grep '^pelmar-cli: ' | sed 's/^/  Windows: /'
    [ "$mode" = texts ] && grep '^pelmar-cli: ' "$work/$name.linux.err" | sed 's/^/  Linux: /'
    true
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
# Fast replies end each exchange at the same reply on both: the trace's words
# say what ended it.
CLI_FLAGS=--fast-replies run_session fast-normal "" reply on load "$example" press 1 slide 2 100 connect show
CLI_FLAGS=--fast-replies run_session fast-error-reply "--style error" reply on load "$example" press 1

# run_network_session NAME "CAMERA OPTIONS" ACTIONS...  (ACTIONS after "open ADDRESS")
# The camera listens on 127.0.0.1 at a port of the system's choosing, another
# for each run: its address is written CAMERA before the comparison.
run_network_session() {
  local name=$1 options=$2 mode=${NETWORK_MODE:-strict}
  shift 2
  local status side text
  for side in win linux; do
    # shellcheck disable=SC2086
    start_camera $options
    text=$pty
    status=0
    if [ "$side" = win ]; then
      timeout 60 wine "$windows_cli" ${CLI_FLAGS:-} --trace open "$text" "$@" >"$work/$name.$side.out" \
        2>"$work/$name.$side.err" </dev/null || status=$?
    else
      timeout 60 "$linux_cli" ${CLI_FLAGS:-} --trace open "$text" "$@" >"$work/$name.$side.out" \
        2>"$work/$name.$side.err" </dev/null || status=$?
    fi
    echo "$status" >"$work/$name.$side.status"
    # A late camera logs a message only once it has answered the one before.
    sleep 0.8
    stop_camera
    normalise <"$work/session-camera.log" >"$work/$name.$side.camera"
    local address=${text#*:}
    sed -i "s/${address//[/\\[}/CAMERA/g" "$work/$name.$side".{out,err,camera}
  done
  compare_session "$name" "$mode"
}

for form in udp udp-raw tcp; do
  run_network_session "$form-normal" "--$form 0" reply on load "$example" press 1 slide 2 100 connect show
  run_network_session "$form-error-reply" "--$form 0 --style error" reply on load "$example" press 1
  run_network_session "$form-late-reply" "--$form 0 --style late" reply on load "$example" press 1 press 2 press 3
  run_network_session "$form-silent" "--$form 0 --style silent" reply on load "$example" press 1
done
run_network_session udp-ipv6 "--udp 0 --listen ::1" reply on load "$example" press 1 show
CLI_FLAGS=--fast-replies run_network_session udp-fast "--udp 0" reply on load "$example" press 1 connect show
CLI_FLAGS=--fast-replies run_network_session tcp-fast "--tcp 0" reply on load "$example" press 1 connect show
# A camera that goes away: silence on the datagram forms, as on Linux; the
# stream's end fails the exchange with the system's own text.
run_network_session udp-gone "--udp 0 --hang-up-after 2" reply on load "$example" press 1 press 1 press 1
run_network_session udp-raw-gone "--udp-raw 0 --hang-up-after 2" reply on load "$example" press 1 press 1 press 1
NETWORK_MODE=texts run_network_session tcp-gone "--tcp 0 --hang-up-after 2" reply on load "$example" press 1 press 1 press 1

# run_share_session NAME FORM ACTIONS...: pelmar-cli share on a fresh camera,
# on each side, and the Linux pelmar-cli as a VISCA over IP controller of it
# on FORM (udp, udp-raw, tcp) at 127.0.0.1, running ACTIONS after "open";
# then a Ctrl+C (SIGINT, which Wine hands to the console's handlers as
# Ctrl+C) ends the share. The share's output and trace, the controller's,
# and the bytes the camera received must agree; the ports each run chose,
# and the exit status of a program stopped by Ctrl+C (130 from a Linux
# shell, STATUS_CONTROL_C_EXIT's low byte 58 from Wine), are written alike.
run_share_session() {
  local name=$1 form=$2
  shift 2
  local side status share_pid port
  for side in win linux; do
    start_camera
    local flags=(--trace --share-udp 0 --share-udp-raw 0 --share-tcp 0)
    : >"$work/$name.$side.out"
    if [ "$side" = win ]; then
      ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
      wine "$windows_cli" "${flags[@]}" share "$com" 9600 >"$work/$name.$side.out" \
        2>"$work/$name.$side.err" </dev/null &
    else
      "$linux_cli" "${flags[@]}" share "$pty" 9600 >"$work/$name.$side.out" \
        2>"$work/$name.$side.err" </dev/null &
    fi
    share_pid=$!
    for _ in $(seq 600); do [ "$(grep -c 'sharing on' "$work/$name.$side.out")" = 3 ] && break; sleep 0.05; done
    port=$(tr -d '\r' <"$work/$name.$side.out" | sed -n "s/^sharing on $form:127\.0\.0\.1:\([0-9]*\)$/\1/p")
    status=0
    timeout 60 "$linux_cli" --trace open "$form:127.0.0.1:$port" "$@" >"$work/$name.$side.controller.out" \
      2>"$work/$name.$side.controller.err" </dev/null || status=$?
    echo "controller $status" >"$work/$name.$side.status"
    # To the program alone (a timeout wrapper would pass it to the whole
    # group, Wine's server too); one that does not stop is ended after 20 s.
    kill -INT "$share_pid" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$share_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$share_pid" 2>/dev/null || true
    status=0
    wait "$share_pid" || status=$?
    case "$status" in 130 | 58) status=stopped ;; esac
    echo "share $status" >>"$work/$name.$side.status"
    stop_camera
    normalise <"$work/session-camera.log" >"$work/$name.$side.camera"
    # The ports chosen, and the controller's own, differ from run to run.
    sed -i -E 's/127\.0\.0\.1:[0-9]+/127.0.0.1:PORT/g' \
      "$work/$name.$side".{out,err,controller.out,controller.err}
  done
  local ok=1 part
  for part in status camera; do
    cmp -s "$work/$name.win.$part" "$work/$name.linux.$part" || {
      echo "$name: $part differs"
      diff "$work/$name.linux.$part" "$work/$name.win.$part" | head -20
      ok=0
    }
  done
  for part in out err controller.out controller.err; do
    diff <(normalise <"$work/$name.linux.$part") <(normalise <"$work/$name.win.$part") \
      >"$work/$name.$part.diff" || {
      echo "$name: $part differs"
      head -20 "$work/$name.$part.diff"
      ok=0
    }
  done
  if [ "$ok" = 1 ] && grep -q '^shared: ' "$work/$name.win.out"; then
    echo "session $name: same on Linux and Windows ($(tr '\n' ' ' <"$work/$name.win.status"))"
  else
    echo "session $name: differs"
    failures=$((failures + 1))
  fi
}

for form in udp udp-raw tcp; do
  run_share_session "share-$form" "$form" reply on load "$example" press 1 slide 2 100 connect show
done

# A device that goes away: Linux sees the hang-up at the read, Wine at the
# next write, so only the end is compared: an error box and exit status 1.
start_camera --hang-up-after 2
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
status=0
timeout 60 wine "$windows_cli" open "$com" 9600 reply on load "$example" press 1 press 1 press 1 \
  >"$work/gone.win.out" 2>"$work/gone.win.err" </dev/null || status=$?
stop_camera
if [ "$status" = 1 ] && tr -d '\r' <"$work/gone.win.err" | grep '^pelmar-cli: ' >/dev/null; then
  echo "session device-gone: error box and exit status 1: $(tr -d '\r' <"$work/gone.win.err" | grep '^pelmar-cli: ' | head -n 1)"
else
  echo "session device-gone: exit status $status"
  cat "$work/gone.win.err"
  failures=$((failures + 1))
fi

# A command file named in a script that the system's 8-bit code page cannot
# spell, given as typed: Windows opens it and writes its name back in UTF-8,
# as Linux does, and so for one that is not there.
named="камера – ptz.csv"
cp "$example" "$work/$named"
for side in linux win; do
  cli=$linux_cli
  [ "$side" = win ] && cli="wine $windows_cli"
  status=0
  # shellcheck disable=SC2086
  (cd "$work" && timeout 60 $cli check "$named" check "нет.csv") >"$work/names.$side.out" \
    2>"$work/names.$side.err" </dev/null || status=$?
  echo "$status" >"$work/names.$side.status"
done
if cmp -s "$work/names.linux.status" "$work/names.win.status" &&
  diff <(tr -d '\r' <"$work/names.linux.out") <(tr -d '\r' <"$work/names.win.out") >/dev/null &&
  diff <(tr -d '\r' <"$work/names.linux.err") <(tr -d '\r' <"$work/names.win.err") >/dev/null &&
  grep -q "^row" "$work/names.win.out" && grep -q "нет.csv" "$work/names.win.err"; then
  echo "session file-names: same on Linux and Windows (exit status $(cat "$work/names.win.status"))"
else
  echo "session file-names: differs"
  for side in linux win; do
    echo "  $side: status $(cat "$work/names.$side.status")"
    sed "s/^/  $side out: /" "$work/names.$side.out"
    sed "s/^/  $side err: /" "$work/names.$side.err"
  done
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] || { echo "$failures sessions differ"; exit 1; }
