#!/usr/bin/env python3
"""Prints Pelmar's performance figures as one Markdown table.

Usage: figures.py BUILD_DIR  (run by scripts/bench.sh, which builds first)
Needs an X display for the window figures (scripts/bench.sh starts Xvfb).
"""
import json
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import idle  # noqa: E402  (beside this file)

build = sys.argv[1]
rows = []


def row(what, figure, floor=""):
    rows.append((what, figure, floor))


# Google Benchmark: composition, parsing, loading, exchanges and sweeps.
out = subprocess.run([f"{build}/bench/pelmar_bench", "--benchmark_format=json"],
                     check=True, capture_output=True, text=True).stdout
bench = {b["name"]: b for b in json.loads(out)["benchmarks"]}
ns = lambda name: bench[name]["real_time"]
row("compose a command message", f"{ns('BM_BuildCommandMessage'):.1f} ns")
row("compose an inquiry message", f"{ns('BM_BuildInquiryMessage'):.1f} ns")
row("walk a reply (ack + completion)", f"{ns('BM_ParseReplyCommand'):.1f} ns")
row("walk an inquiry reply (value)", f"{ns('BM_ParseReplyInquiry'):.1f} ns")
row("load a command file of 128 lines", f"{bench['BM_LoadCommandFile128Lines']['real_time']:.0f} µs")
for speed, recording in ((1200, 1), (9600, 1), (115200, 1), (115200, 0)):
    b = bench[f"BM_CommandExchange/{speed}/{recording}/iterations:30"]
    traffic = "traffic recorded" if recording else "recording off"
    row(f"command exchange at {speed} baud (6 bytes out, reply within the wait), line-paced camera, "
        f"{traffic}",
        f"median {b['median_ms']:.1f} ms, worst {b['worst_ms']:.1f} ms "
        f"({b['median_ms_over_floor']:+.2f} / {b['worst_ms_over_floor']:+.2f} ms); "
        f"{b['messages']:.0f} boxes",
        f"{b['floor_ms']:.1f} ms")
# The same exchange with a camera on the network over loopback: no line time,
# so the floor is the wait alone. Arguments follow sim::Transport.
for arg, form in ((1, "udp: (VISCA over IP)"), (2, "udp-raw:"), (3, "tcp:")):
    b = bench[f"BM_NetworkCommandExchange/{arg}/iterations:30"]
    row(f"command exchange with a network camera, {form} over loopback, traffic recorded",
        f"median {b['median_ms']:.1f} ms, worst {b['worst_ms']:.1f} ms "
        f"({b['median_ms_over_floor']:+.2f} / {b['worst_ms_over_floor']:+.2f} ms); "
        f"{b['messages']:.0f} boxes",
        f"{b['floor_ms']:.1f} ms")
b = bench["BM_ConnectSweep20Rows/iterations:5"]
row("Connect sweep of 20 rows with inquiries at 9600 baud, line-paced camera",
    f"median {b['median_ms']:.0f} ms, worst {b['worst_ms']:.0f} ms "
    f"({b['median_ms_over_floor']:+.1f} / {b['worst_ms_over_floor']:+.1f} ms)",
    f"{b['floor_ms']:.0f} ms")
# Find Camera on a pty, the camera keeping line time; arguments follow the
# cases of bench/find_bench.cpp.
for arg, what in ((0, "one camera at 38400 baud (third speed tried)"),
                  (1, "a chain of three at 115200 baud (fourth speed tried)"),
                  (2, "a silent port: \"no camera answered\" at all six speeds")):
    b = bench[f"BM_FindCamera/{arg}/iterations:5"]
    row(f"Find Camera, {what}",
        f"median {b['median_ms']:.0f} ms, worst {b['worst_ms']:.0f} ms; "
        f"{b['cameras']:.0f} cameras found")


def run_timed(args, runs=15):
    """Median wall time (ms) and peak resident memory (kB) of a program run to its end."""
    times, peaks = [], []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        times.append((time.monotonic() - start) * 1000)
        peaks.append(usage.ru_maxrss)
        if status != 0:
            raise SystemExit(f"{args[0]} failed")
    return statistics.median(times), max(peaks)


if os.environ.get("DISPLAY"):
    pelmar_ms, pelmar_kb = run_timed([f"{build}/ui/qt/pelmar", "--exit-when-shown"])
    bare_ms, bare_kb = run_timed([f"{build}/bench/bare_dialog", "--exit-when-shown"])
    row("start-up to the first shown window, port probe included",
        f"{pelmar_ms:.0f} ms = {pelmar_ms / bare_ms:.2f} x a bare Qt dialog ({bare_ms:.0f} ms)")
    row("peak resident memory", f"{pelmar_kb / 1024:.1f} MiB = {pelmar_kb / bare_kb:.2f} x a bare Qt "
        f"dialog ({bare_kb / 1024:.1f} MiB)")

# Nothing polled while healthy: the idle window and an idle script (idle.py).
for what, figure, floor in idle.idle_rows(build, os.path.dirname(here)):
    row(what, figure, floor)

alloc = subprocess.run([f"{build}/tests/pelmar_alloc_tests"], capture_output=True, text=True)
row("allocations per VISCA exchange (counting allocator, on the pty and on udp:, udp-raw: "
    "and tcp:, every reply kind and dropped datagrams, traffic recorded and not)",
    "0" if alloc.returncode == 0 else "FAILED", "0")

print("| What | Figure | Floor |")
print("| --- | --- | --- |")
for what, figure, floor in rows:
    print(f"| {what} | {figure} | {floor} |")

# The fixed wait and fast replies side by side, with a camera that takes 2 ms
# over each message. Arguments: baud (0: udp: on loopback), fast.
def spread(b, digits):
    return (f"median {b['median_ms']:.{digits}f} ms, worst {b['worst_ms']:.{digits}f} ms "
            f"({b['median_ms_over_floor']:+.2f} / {b['worst_ms_over_floor']:+.2f} ms); "
            f"{b['messages']:.0f} boxes")


print()
print("| Exchange, camera answering after 2 ms | Fixed wait | Its floor | Fast replies | Its floor |")
print("| --- | --- | --- | --- | --- |")
for name, iterations, what, digits in (("BM_CommandBothModes", 30, "command exchange", 1),
                                        ("BM_SweepBothModes", 5, "Connect sweep of 20 rows", 0)):
    for baud, where in ((9600, "at 9600 baud, line-paced"), (115200, "at 115200 baud, line-paced"),
                        (0, "over udp: on loopback")):
        fixed = bench[f"{name}/{baud}/0/iterations:{iterations}"]
        fast = bench[f"{name}/{baud}/1/iterations:{iterations}"]
        print(f"| {what} {where} | {spread(fixed, digits)} | {fixed['floor_ms']:.{digits}f} ms "
              f"| {spread(fast, 1)} | {fast['floor_ms']:.1f} ms |")

# A serial camera shared by pelmar-cli share (bench/share_bench.cpp): a
# controller's command over udp: on loopback, to its acknowledge, beside the
# same command written on the line directly; both against pelmar-camera
# --paced, whose floor is the line time of 6 bytes out and 3 back.
print()
print("| Sharing (pelmar-cli share, pelmar-camera --paced) | Figure | Floor |")
print("| --- | --- | --- |")
for baud in (9600, 115200):
    direct = bench[f"BM_DirectAcknowledge/{baud}/iterations:50"]
    shared = bench[f"BM_SharedAcknowledge/{baud}/iterations:50"]
    print(f"| command to its acknowledge at {baud} baud: shared over udp: on loopback, and on "
          f"the line directly | shared: median {shared['median_ms']:.2f} ms, worst "
          f"{shared['worst_ms']:.2f} ms; directly: median {direct['median_ms']:.2f} ms, worst "
          f"{direct['worst_ms']:.2f} ms; added: median "
          f"{shared['median_ms'] - direct['median_ms']:+.2f} ms, worst "
          f"{shared['worst_ms'] - direct['worst_ms']:+.2f} ms | {9 * 10000 / baud:.2f} ms |")
rate = bench["BM_SharedRate/iterations:1"]
print(f"| commands one controller gets acknowledged at 115200 baud, each sent at the last one's "
      f"acknowledge | {rate['messages_per_s']:.0f} per second; {rate['refused']:.0f} refused | "
      f"{115200 / 10 / 12:.0f} per second |")
idle = bench["BM_SharedIdleCpu/iterations:1"]
print(f"| CPU used by pelmar-cli share over 10 s with no controller sending | "
      f"{idle['cpu_ms']:.0f} ms | 0 ms |")
