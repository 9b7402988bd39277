#!/usr/bin/env python3
"""What Pelmar costs while nothing happens: the CPU time and the wake-ups of
an idle program with an open port.

Usage: idle.py BUILD_DIR [SECONDS]  (figures.py runs it with the rest)
The window runs on the display in DISPLAY, or offscreen when none is set.

A wake-up is a voluntary context switch: a thread that went to sleep and was
woken again. They are counted per thread from /proc over the idle span, so
that a thread that wakes is named. CPU time is the child's own account
(getrusage, all threads): the run idle for SECONDS less a run without that
span, since some sandboxes (gVisor) keep /proc's CPU times of other
processes at zero. A benchmark, not a test: it judges nothing.
"""
import glob
import os
import signal
import statistics
import subprocess
import sys
import time

SETTLE_S = 3  # the window shown, the demo's port opened and its file loaded
RUNS = 5


def switches_by_thread(pid):
    """Each thread's name and voluntary context switches so far."""
    counts = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            stat = open(f"{task}/stat").read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            for line in open(f"{task}/status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    counts[task.rsplit("/", 1)[1]] = (name, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended between the listing and the read
    return counts


class Run:
    """One run of a program: its CPU seconds (user + system, all threads) and,
    when `span` is given, the wake-ups of each thread within it."""

    def __init__(self, args, span=None, end_after=None, env=None):
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        started = time.monotonic()
        self.woke = {}
        if span:
            time.sleep(max(0, span[0] - (time.monotonic() - started)))
            before = switches_by_thread(proc.pid)
            time.sleep(max(0, span[1] - (time.monotonic() - started)))
            for tid, (name, count) in switches_by_thread(proc.pid).items():
                woken = count - before.get(tid, (name, 0))[1]
                if woken:
                    self.woke[f"{name} {'(main)' if int(tid) == proc.pid else tid}"] = woken
        if end_after is not None:
            time.sleep(max(0, end_after - (time.monotonic() - started)))
            proc.send_signal(signal.SIGTERM)
        _, _, usage = os.wait4(proc.pid, 0)
        self.cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000


def figure(idle_runs, plain_runs):
    """The idle span's CPU time (median of the idle runs less that of the
    runs without it, and how far those spread) and wake-ups (the median
    run's, with the threads that woke)."""
    plain = [r.cpu_ms for r in plain_runs]
    cpu = statistics.median(r.cpu_ms for r in idle_runs) - statistics.median(plain)
    by_count = sorted(idle_runs, key=lambda r: sum(r.woke.values()))
    median = by_count[len(by_count) // 2]
    text = (f"{cpu:+.1f} ms CPU (runs without the span spread over {max(plain) - min(plain):.1f} "
            f"ms), {sum(median.woke.values())} wake-ups")
    if median.woke:
        text += " (" + ", ".join(f"{name}: {n}" for name, n in median.woke.items()) + ")"
    return text


def window_idle(build, seconds):
    """The Qt window with the demo: port 200, a pty to the virtual camera
    (served in the same process, and counted with it), and the example
    command file loaded; ended by SIGTERM, as a session's end closes it."""
    env = dict(os.environ)
    if not env.get("DISPLAY"):
        env["QT_QPA_PLATFORM"] = "offscreen"
    args = [f"{build}/ui/qt/pelmar", "--demo"]
    span = (SETTLE_S, SETTLE_S + seconds)
    idle = [Run(args, span, SETTLE_S + seconds, env) for _ in range(RUNS)]
    plain = [Run(args, None, SETTLE_S, env) for _ in range(RUNS)]
    return figure(idle, plain)


def cli_idle(build, source, seconds):
    """pelmar-cli in a `wait`, its port open on a pty to pelmar-camera and
    the example command file loaded (within milliseconds of its start); the
    span starts a second into the wait and ends a second before its end."""
    camera = subprocess.Popen([f"{build}/sim/pelmar-camera"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        pty = camera.stdout.readline().strip()
        script = [f"{build}/tools/pelmar-cli", "open", pty, "9600", "load",
                  f"{source}/examples/ptz-camera.csv", "wait"]
        idle = [Run(script + [f"{seconds + 2:g}"], (1, 1 + seconds)) for _ in range(RUNS)]
        plain = [Run(script + ["2"]) for _ in range(RUNS)]
        return figure(idle, plain)
    finally:
        camera.terminate()
        camera.wait()


def idle_rows(build, source, seconds=5):
    """Rows for figures.py's table: what, figure, floor."""
    where = "under X" if os.environ.get("DISPLAY") else "offscreen"
    return [
        (f"the idle window over {seconds:g} s ({where}, `--demo`: port 200 open on a pty to the "
         "virtual camera, the example file loaded)",
         window_idle(build, seconds), "0 ms, 0 wake-ups"),
        (f"pelmar-cli over {seconds:g} s of a `wait` (a pty to pelmar-camera open, the example "
         "file loaded)",
         cli_idle(build, source, seconds), "0 ms, 0 wake-ups"),
    ]


if __name__ == "__main__":
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    print("| What | Figure | Floor |")
    print("| --- | --- | --- |")
    for what, result, floor in idle_rows(build, source, seconds):
        print(f"| {what} | {result} | {floor} |")
