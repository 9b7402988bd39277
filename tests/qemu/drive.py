#!/usr/bin/env python3
"""Runs the guest under QEMU with pelmar-camera behind the emulated USB serial
adapter, pulls the adapter out and plugs it back when the guest asks, and
judges the run.

usage: drive.py CAMERA KERNEL INITRD WORK_DIR [SECONDS]

The camera is the project's own: pelmar-camera serving bare VISCA on a TCP
port on 127.0.0.1, to which the adapter's chardev connects, so what the guest
writes on /dev/ttyUSB0 reaches it byte for byte. Its --log shows what it got.

The guest prints "PELMAR-QEMU <uptime> <tag> ...":
  unplug-now NAME        -> device_del adapter
  replug-now NAME        -> device_add of the same adapter (same port, same
                            serial number, so the same by-id name)
  case-end NAME SENT     -> the camera must have got SENT Power On messages
                            since the plug-back: the presses after the reopen
  done FAILURES          -> the guest is through
and "CHECK ok ..." / "CHECK FAIL ..." for its assertions.
Writes WORK_DIR/console.log (host seconds since QEMU started, then the line)
and WORK_DIR/camera.log. Exit 0 when the guest got through with every check
passed, here and there.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

camera_program, kernel, initrd, work = sys.argv[1:5]
seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 120.0
# A socket's path has room for about a hundred characters, which a build
# folder's may take up: the monitor's lives in a folder of its own.
monitor_dir = tempfile.mkdtemp(prefix="pelmar-qemu-")
monitor_path = os.path.join(monitor_dir, "monitor.sock")
camera_log_path = os.path.join(work, "camera.log")
POWER_ON = "81 01 04 00 02 FF"
# A fixed port and serial number keep the by-id name across the replug.
ADAPTER = "usb-serial,chardev=cam,id=adapter,bus=xhci.0,port=1,serial=PELMAR0001"

t0 = time.monotonic()
log = open(os.path.join(work, "console.log"), "w", buffering=1)
host_failures = []
host_passed = 0


def stamp():
    return time.monotonic() - t0


def note(text):
    line = "%8.3f HOST %s" % (stamp(), text)
    print(line, flush=True)
    log.write(line + "\n")


def host_check(what, ok):
    global host_passed
    note("CHECK %s %s" % ("ok  " if ok else "FAIL", what))
    if ok:
        host_passed += 1
    else:
        host_failures.append(what)


def monitor(command):
    """QEMU's answer to `command`, as lines; none when it just did it."""
    started = stamp()
    # Each answer ends with the prompt; a monitor that closes ends it too.
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(monitor_path)
            answer = b""
            while not answer.endswith(b"(qemu) "):
                answer += s.recv(4096) or b"(qemu) "
            s.sendall(command.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"(qemu) "):
                answer += s.recv(4096) or b"(qemu) "
    except OSError as e:
        note("monitor: %s: %s" % (command, e))
        return ["the monitor could not be reached: %s" % e]
    # The monitor echoes the command, then answers, then prompts again.
    words = answer.decode(errors="replace").replace("\r", "").splitlines()[1:-1]
    words = [w for w in words if w.strip()]
    note("monitor: %s (%.3f s)%s" % (command, stamp() - started,
                                     " -> " + " | ".join(words) if words else ""))
    return words


def plug_back(name):
    """device_add, once QEMU has let go of the adapter pulled out: until the
    guest has done with it the adapter keeps its id and its chardev."""
    until = time.monotonic() + 10
    while True:
        answer = " ".join(monitor("device_add " + ADAPTER))
        if not answer:
            return
        busy = "is in use" in answer or "Duplicate ID" in answer
        if not busy or time.monotonic() > until:
            host_check("%s: QEMU plugs the adapter back in (%s)" % (name, answer), False)
            return
        time.sleep(0.05)


def power_on_messages_since(offset):
    """The Power On messages the camera got after `offset` in its log."""
    with open(camera_log_path, errors="replace") as f:
        f.seek(offset)
        count = 0
        for line in f:
            columns = line.rstrip("\n").split("\t")
            if len(columns) >= 6 and columns[2] == "out" and columns[4] == POWER_ON:
                count += 1
        return count


camera_log = open(camera_log_path, "w")
camera = subprocess.Popen([camera_program, "--tcp", "0", "--log"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=camera_log, text=True)
# The camera prints what to open: tcp:127.0.0.1:PORT.
camera_port = camera.stdout.readline().strip()
if not camera_port.startswith("tcp:127.0.0.1:"):
    note("pelmar-camera did not start: %r" % camera_port)
    camera.kill()
    sys.exit(1)
port = camera_port.rsplit(":", 1)[1]
note("camera on %s" % camera_port)

qemu = subprocess.Popen(
    ["qemu-system-x86_64", "-accel", "tcg", "-nographic", "-nic", "none", "-m", "512",
     "-no-reboot", "-kernel", kernel, "-initrd", initrd,
     # The console carries the guest's lines; the kernel's errors (the
     # flow control request failing at every pull) go to its log only.
     "-append", "console=ttyS0 panic=-1 loglevel=3",
     "-device", "qemu-xhci,id=xhci",
     # QEMU connects to the camera: the chardev is its client.
     "-chardev", "socket,id=cam,host=127.0.0.1,port=%s,server=off" % port,
     "-device", ADAPTER,
     "-monitor", "unix:%s,server=on,wait=off" % monitor_path],
    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

guest_done = None
guest_checks = {"ok": 0, "FAIL": 0}
replugged_at = {}
deadline = t0 + seconds
pending = b""
try:
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            note("the guest did not finish within %.0f s" % seconds)
            break
        ready, _, _ = select.select([qemu.stdout], [], [], min(left, 1.0))
        if not ready:
            continue
        chunk = os.read(qemu.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            line = raw.decode(errors="replace").rstrip("\r")
            text = "%8.3f %s" % (stamp(), line)
            print(text, flush=True)
            log.write(text + "\n")
            words = line.split()
            if len(words) >= 2 and words[0] == "CHECK":
                guest_checks[words[1]] = guest_checks.get(words[1], 0) + 1
            if len(words) < 3 or words[0] != "PELMAR-QEMU":
                continue
            tag, args = words[2], words[3:]
            if tag == "unplug-now":
                answer = monitor("device_del adapter")
                if answer:
                    host_check("%s: QEMU pulls the adapter out" % args[0], False)
            elif tag == "replug-now":
                camera_log.flush()
                replugged_at[args[0]] = os.path.getsize(camera_log_path)
                plug_back(args[0])
            elif tag == "case-end":
                name, sent = args[0], int(args[1])
                got = power_on_messages_since(replugged_at.get(name, 0))
                host_check("%s: the camera got the %d Power On messages sent after the reopen "
                           "(got %d)" % (name, sent, got), sent > 0 and got == sent)
            elif tag == "done":
                guest_done = int(args[0])
            elif tag == "watchdog":
                note("the guest's watchdog fired")
finally:
    # A guest that got through powers itself off; any other is stopped here.
    if guest_done is None:
        qemu.kill()
    try:
        qemu.wait(timeout=10)
    except subprocess.TimeoutExpired:
        qemu.kill()
        qemu.wait()
    camera.terminate()
    camera.wait()
    shutil.rmtree(monitor_dir, ignore_errors=True)
    note("qemu exited %s after %.1f s" % (qemu.returncode, stamp()))

failed = []
if guest_done is None:
    failed.append("the guest did not get through its cases (see %s)" % log.name)
if guest_checks.get("FAIL", 0) or guest_done:
    failed.append("%d of the guest's checks failed" % max(guest_checks.get("FAIL", 0),
                                                          guest_done or 0))
if host_failures:
    failed.append("%d of the host's checks failed" % len(host_failures))
if guest_checks.get("ok", 0) == 0:
    failed.append("the guest passed no check")
if failed:
    print("qemu stage FAILED: " + "; ".join(failed), flush=True)
    sys.exit(1)
print("qemu stage: %d checks in the guest and %d on the host passed"
      % (guest_checks["ok"], host_passed), flush=True)
