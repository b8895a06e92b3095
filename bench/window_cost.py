#!/usr/bin/env python3
"""Measures the window's running cost: runs kq_window_cost under a virtual display for a given time
with the window visible and again hidden, and prints the CPU time of the UI process and of each
web engine process (WebKitWebProcess, WebKitNetworkProcess) as % of one core over the measured
time, and their proportional set size (PSS) at the end.

    bench/window_cost.py <build dir>/bench/kq_window_cost [seconds=60] [--still] [--whole]

--still adds a run with the window shown and nothing pushed (the floor of the cost); --whole adds a
run that morphs the whole markup each second instead of patching the changed element (the naive
push, for comparison).

Goal: visible at most 2 % in all, hidden at most 0.3 %.

Last results (8-core VM, Xvfb, software GL, other builds running; % of one core, all processes):
- naive (whole-page morph, accelerated compositing), 60 s: visible 5.65 % (web 4.08 %, UI 1.55 %),
  hidden 0.68 %.
- patches of the changed elements only + no accelerated compositing (the clock now on screen):
  60 s, load about 1: visible 2.62 % (web 1.25 %, UI 1.35 %), hidden 0.32 % (web 0.17 %, UI 0.15 %);
  web process PSS 97 MB instead of 160 MB. Runs of 20 s interleaved under the same load: visible
  1.65-1.90 % against 2.9-3.1 % for the whole-page morph ("whole"); under heavy load 3-4 % against
  5.5-6.2 %. The UI process varies most (0.65-1.5 %). Hidden, nothing reaches the page; the web
  process's remainder is the script engine's collector and allocator returning memory, and the UI
  figure includes this program building and diffing a page each second, which the application
  does not do while hidden.
- the same code on a quiet machine (load below 0.3), 60 s, two runs: visible 1.60 % and 1.87 %
  (web 1.03-1.12 %, UI 0.57-0.75 %), hidden 0.25 % and 0.20 %, still 0.20 %. Both goals met; the
  figures above show how much the visible cost grows with the machine's load.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.path.join(HERE, "..", "scripts", "with-desktop")
TICKS = os.sysconf("SC_CLK_TCK")


def children(pid):
    """All descendants of pid."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def pss_mb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def measure(binary, seconds, mode):
    env = dict(os.environ, NO_AT_BRIDGE="1")
    proc = subprocess.Popen([WRAPPER, binary, str(seconds + 5), mode], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=env)
    ui = None
    for line in proc.stdout:  # helpers started on the session bus may print too
        words = line.split()
        if len(words) == 2 and words[0] == "ready":
            ui = int(words[1])
            break
    if ui is None:
        proc.kill()
        raise SystemExit(f"{mode}: the host did not start")
    time.sleep(2)  # let the start-up settle
    watched = [ui] + [p for p in children(ui) if name(p).startswith("WebKit")]
    start = {p: cpu_seconds(p) for p in watched}
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    rows = []
    for p in watched:
        share = (cpu_seconds(p) - start[p]) / elapsed * 100
        rows.append((name(p) if p != ui else "UI process", share, pss_mb(p)))
    proc.wait()
    total = sum(r[1] for r in rows)
    print(f"{mode} ({elapsed:.0f} s):")
    for label, share, pss in rows:
        print(f"  {label:<22} {share:6.2f} % of one core   PSS {pss:7.1f} MB")
    print(f"  {'all':<22} {total:6.2f} % of one core")
    return total


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = sys.argv[1]
    numbers = [a for a in sys.argv[2:] if a.isdigit()]
    seconds = int(numbers[0]) if numbers else 60
    visible = measure(binary, seconds, "visible")
    hidden = measure(binary, seconds, "hidden")
    if "--still" in sys.argv:
        measure(binary, seconds, "still")
    if "--whole" in sys.argv:
        measure(binary, seconds, "whole")
    print(f"goal: visible <= 2 % ({'met' if visible <= 2 else 'missed'}), "
          f"hidden <= 0.3 % ({'met' if hidden <= 0.3 else 'missed'})")


if __name__ == "__main__":
    main()
