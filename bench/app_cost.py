#!/usr/bin/env python3
"""What the running program costs: kq-menubar against kq-fake-service on a virtual display with a
real tray (scripts/with-desktop --tray), measured from outside through /proc.

    bench/app_cost.py [--build DIR] [--seconds 60] [--runs 2] [--starts 5] [--growth-minutes 10]
                      [--only NAME[,NAME...]]

NAME is one of
  visible   window shown, one ticket timer and the working time running (the clock on screen)
  hidden    window hidden, the same timers running (the tray title changes once a second)
  idle      nothing running, window hidden: wake-ups between polls
  startup   exec to "tray icon registered" and to "web view created", and with --show-window to
            the first paint of the page (median of --starts starts each)
  growth    the window shown once and hidden again, then --growth-minutes of a change every 10 s
            and an event (and with it a poll) every 5 s: PSS sampled every 30 s and its slope
  growth-shown  the same with the window shown the whole time: the clock ticks every second and
            every change is pushed to the page

For every process (the UI process and its WebKit children) it reports the CPU time as % of one
core over the measured time (utime + stime from /proc/PID/stat), the PSS at the end
(/proc/PID/smaps_rollup), and the wake-ups: the voluntary and involuntary context switches of all
its threads (/proc/PID/task/*/status), with the threads that woke named. The machine's load
average is printed with every figure: CPU time is fairly robust against other work on the machine,
start-up latency is not. PSS shares each library's pages among all processes that map it, so it
falls when other WebKit programs run beside (the test suite, other programs) and rises on a machine where
this is the only one; USS (the pages of the process alone) is printed beside it.

The build directory defaults to build/bench (the bench preset; a release build, never the
sanitizer one): it must hold kq-menubar/kq-menubar and testing/kq-fake-service.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "testing", "e2e"))
import kq_e2e  # noqa: E402  (FakeService, Tray, wait_until, App.stop)
from window_cost import children as descendants, cpu_seconds  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
TOKEN = "bench-device-token"
TICKET = "gitlab|https://gitlab.example.com|platform/billing|issue|1423"
EXTRA_ENV = {}
PERF_DIR = None  # --perf: a perf profile of every measured scenario goes there
SCENARIOS = ("visible", "hidden", "idle", "startup", "growth", "growth-shown")


# ---------------------------------------------------------------------------------------------
# /proc


def read(path):
    with open(path) as f:
        return f.read()


def comm(pid, tid=None):
    path = f"/proc/{pid}/task/{tid}/comm" if tid else f"/proc/{pid}/comm"
    try:
        return read(path).strip()
    except OSError:
        return "?"


def memory_mb(pid, fields=("Pss",)):
    """The sum of the named smaps_rollup fields in MB (NaN when the process is gone)."""
    try:
        total = 0
        for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
            name, _, value = line.partition(":")
            if name in fields:
                total += int(value.split()[0])
        return total / 1024
    except OSError:
        return float("nan")


def pss_mb(pid):
    return memory_mb(pid)


def uss_mb(pid):
    """Pages of this process alone: unlike PSS, independent of what else maps the libraries."""
    return memory_mb(pid, ("Private_Clean", "Private_Dirty"))


def threads(pid):
    """Per thread: {tid: (name, context switches (voluntary + involuntary), CPU seconds)}."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            text = read(f"/proc/{pid}/task/{tid}/status")
            fields = read(f"/proc/{pid}/task/{tid}/stat").rsplit(")", 1)[1].split()
        except OSError:
            continue
        count = sum(int(m) for m in re.findall(r"(?:non)?voluntary_ctxt_switches:\s+(\d+)", text))
        out[int(tid)] = (comm(pid, tid), count, (int(fields[11]) + int(fields[12])) / TICKS)
    return out


def load_average():
    return read("/proc/loadavg").split()[0]


# ---------------------------------------------------------------------------------------------
# The program and the service


class Rig:
    """A fake service and one kq-menubar with a throwaway home, both ended by `close`."""

    def __init__(self, build, log_level="info"):
        self.build = build
        self.work = tempfile.mkdtemp(prefix="kq-app-cost-")
        self.fake = kq_e2e.FakeService(os.path.join(build, "testing", "kq-fake-service"),
                                       self.work, token=TOKEN).start()
        self.home = os.path.join(self.work, "home")
        config = os.path.join(self.home, ".config", "app.hourvane.menubar")
        os.makedirs(config)
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"serviceUrl": self.fake.url, "pollSeconds": 30}, f)
        self.log_level = log_level
        self.log = os.path.join(self.work, "menubar.log")
        self.proc = None

    def call(self, path, body):
        request = urllib.request.Request(self.fake.url + path, data=json.dumps(body).encode(),
                                         method="POST",
                                         headers={"content-type": "application/json",
                                                  "authorization": f"Bearer {TOKEN}"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            answer.read()

    def timers(self, running):
        """The ticket timer and the working time both running, or nothing running."""
        if running:
            self.call("/api/v1/timers/start", {"ticket": TICKET})
        else:
            self.call("/api/v1/working-time/stop", {})

    def start(self, show_window):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KQ_MENUBAR", "XDG_"))}
        env.update(HOME=self.home, NO_COLOR="1", KQ_MENUBAR_LOG=self.log_level,
                   KQ_MENUBAR_TOKEN=TOKEN, NO_AT_BRIDGE="1", LANG="C.UTF-8")
        env.update(EXTRA_ENV)
        args = [os.path.join(self.build, "kq-menubar", "kq-menubar")]
        if show_window:
            args.append("--show-window")
        out = open(self.log, "ab")
        self.exec_time = time.time()
        self.proc = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        return self

    def log_text(self):
        return read(self.log)

    def wait_log(self, pattern, timeout=20):
        regex = re.compile(pattern, re.M)

        def look():
            if self.proc.poll() is not None:
                raise kq_e2e.Failure(f"kq-menubar ended with {self.proc.returncode}:\n"
                                     f"{self.log_text()[-3000:]}")
            return regex.search(self.log_text())

        return kq_e2e.wait_until(f"the log line {pattern!r}", look, timeout=timeout,
                                 interval=0.01)

    def stamp(self, pattern):
        """Milliseconds from exec to the first log line matching `pattern`."""
        line = self.wait_log(r"^\S+ .*" + pattern).group(0)
        at = datetime.strptime(line.split()[0], "%Y-%m-%dT%H:%M:%S.%fZ")
        return (at.replace(tzinfo=timezone.utc).timestamp() - self.exec_time) * 1000

    def processes(self):
        """The UI process and its web engine processes, as (label, pid)."""
        kids = [p for p in descendants(self.proc.pid) if comm(p).startswith("WebKit")]
        return [("UI process", self.proc.pid)] + [(comm(p), p) for p in kids]

    def close(self):
        kq_e2e.App.stop(self)  # TERM, then KILL after 10 s
        self.fake.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def toggle_window(tray):
    tray.activate()


# ---------------------------------------------------------------------------------------------
# Scenarios


def measure(rig, seconds, label):
    """CPU share, PSS and wake-ups of each process over `seconds`; the service's requests too."""
    procs = rig.processes()
    requests_before = len(rig.fake.requests())
    cpu0 = {pid: cpu_seconds(pid) for _, pid in procs}
    th0 = {pid: threads(pid) for _, pid in procs}
    load0 = load_average()
    t0 = time.monotonic()
    if PERF_DIR:
        out = os.path.join(PERF_DIR, f"perf-{label}.data")
        subprocess.run(["perf", "record", "-q", "-F", "9999", "-g", "-o", out, "-p",
                        ",".join(str(pid) for _, pid in procs), "--", "sleep", str(seconds)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        time.sleep(seconds)
    elapsed = time.monotonic() - t0
    rows = []
    for label, pid in procs:
        share = (cpu_seconds(pid) - cpu0[pid]) / elapsed * 100
        woke, busy = {}, {}
        for tid, (name, count, cpu) in threads(pid).items():
            _, count0, cpu_before = th0[pid].get(tid, (name, 0, 0.0))
            if count > count0:
                woke[name] = woke.get(name, 0) + count - count0
            if cpu > cpu_before:
                busy[name] = busy.get(name, 0.0) + cpu - cpu_before
        rows.append({"label": label, "cpu": share, "pss": pss_mb(pid), "uss": uss_mb(pid),
                     "wakeups": sum(woke.values()), "threads": woke, "busy": busy})
    polls = [r for r in rig.fake.requests()[requests_before:] if r["path"] == "/api/v1/state"]
    return {"elapsed": elapsed, "rows": rows, "load": f"{load0} -> {load_average()}",
            "polls": len(polls)}


def report(title, result, goal=None):
    total = sum(r["cpu"] for r in result["rows"])
    pss = sum(r["pss"] for r in result["rows"])
    uss = sum(r["uss"] for r in result["rows"])
    print(f"{title} ({result['elapsed']:.0f} s, load {result['load']}, "
          f"{result['polls']} state polls):")
    for r in result["rows"]:
        threads = ", ".join(f"{n} {c}" for n, c in sorted(r["threads"].items(),
                                                           key=lambda x: -x[1])[:6])
        busy = ", ".join(f"{n} {c * 1000:.0f}" for n, c in sorted(r["busy"].items(),
                                                                   key=lambda x: -x[1])[:4])
        print(f"  {r['label']:<22} {r['cpu']:6.2f} % of one core  PSS {r['pss']:7.1f} MB  "
              f"USS {r['uss']:6.1f} MB  wake-ups {r['wakeups'] / result['elapsed']:6.1f}/s")
        print(f"  {'':<22} wake-ups by thread: {threads or '-'}; CPU ms by thread: {busy or '-'}")
    verdict = ""
    if goal is not None:
        verdict = f"   goal <= {goal} %: {'met' if total <= goal else 'MISSED'}"
    print(f"  {'all':<22} {total:6.2f} % of one core  PSS {pss:7.1f} MB  USS {uss:6.1f} MB{verdict}",
          flush=True)
    return total


def settle(rig, tray, show_window):
    """Waits for the item and the first poll, then lets start-up settle."""
    kq_e2e.wait_until("the first state poll",
                      lambda: rig.fake.requests_for("GET", "/api/v1/state"), timeout=20)
    if show_window:
        rig.wait_log(r"first paint of the page") if rig.log_level == "debug" else None
    time.sleep(5)


def running_scenario(build, seconds, name):
    rig = Rig(build)
    try:
        if name in ("visible", "hidden"):
            rig.timers(True)
        else:
            rig.timers(False)
        rig.start(show_window=(name == "visible"))
        tray = kq_e2e.Tray().find()
        settle(rig, tray, name == "visible")
        goal = {"visible": 1.5, "hidden": 0.2, "idle": None}[name]
        report(f"{name}: title {tray.title()!r}", measure(rig, seconds, name), goal)
    finally:
        rig.close()


def startup(build, starts):
    """A normal start (the tray first, the web view once the panel has read the item), and a start
    with --show-window (the web view first)."""
    tray_ms, view_ms, paint_ms = [], [], []
    for show_window in (False, True):
        for _ in range(starts):
            rig = Rig(build, log_level="debug")
            try:
                rig.start(show_window)
                if show_window:
                    paint_ms.append(rig.stamp(r"first paint of the page"))
                else:
                    tray_ms.append(rig.stamp(r"tray icon registered"))
                    view_ms.append(rig.stamp(r"web view created"))
            finally:
                rig.close()
            time.sleep(1)

    def line(what, values, goal=None):
        median = statistics.median(values)
        verdict = f"   goal <= {goal} ms: {'met' if median <= goal else 'MISSED'}" if goal else ""
        print(f"  exec -> {what}: median {median:6.0f} ms "
              f"(all: {', '.join(f'{v:.0f}' for v in values)}){verdict}", flush=True)

    print(f"startup (load {load_average()}):")
    line("tray icon registered", tray_ms, 300)
    line("web view created (after the tray)", view_ms)
    line("first paint (--show-window)", paint_ms, 800)


def slope(points):
    """Least-squares slope of (minutes, MB) in MB per hour."""
    n = len(points)
    if n < 2:
        return float("nan")
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den * 60 if den else float("nan")


def growth(build, minutes, shown=False):
    rig = Rig(build)
    try:
        rig.timers(True)
        rig.start(show_window=True)
        tray = kq_e2e.Tray().find()
        settle(rig, tray, True)
        if not shown:
            toggle_window(tray)  # shown once, now hidden
        t0 = time.monotonic()
        samples = {}
        step = 0
        next_sample = 0.0
        while True:
            now = time.monotonic() - t0
            if now >= next_sample:
                for label, pid in rig.processes():
                    samples.setdefault(label, []).append((now / 60, uss_mb(pid), pss_mb(pid)))
                next_sample += 30
            if now >= minutes * 60:
                break
            # Every 5 s an event (the program polls on it); every 10 s the state changes too.
            if step % 2 == 0:
                rig.timers(step % 4 == 0)
            else:
                rig.call("/api/v1/working-time/start", {})
            step += 1
            time.sleep(max(0.0, t0 + step * 5 - time.monotonic()))
        polls = len(rig.fake.requests_for("GET", "/api/v1/state"))
        window = "window shown throughout" if shown else "window shown once"
        print(f"growth ({minutes} min, {window}, {polls} state polls, "
              f"load {load_average()}):")
        # USS: PSS moves with the other programs that map the same libraries.
        total_first = total_last = 0.0
        for label, points in samples.items():
            total_first += points[0][1]
            total_last += points[-1][1]
            uss = [(p[0], p[1]) for p in points]
            print(f"  {label:<22} USS {points[0][1]:6.1f} -> {points[-1][1]:6.1f} MB "
                  f"(PSS {points[0][2]:6.1f} -> {points[-1][2]:6.1f})   USS slope "
                  f"{slope(uss):+7.2f} MB/h (after the first minute: "
                  f"{slope([p for p in uss if p[0] >= 1]):+7.2f} MB/h)")
            print(f"  {'':<22} USS every 30 s: {' '.join(f'{p[1]:.1f}' for p in points)}")
        print(f"  {'all':<22} USS {total_first:6.1f} -> {total_last:6.1f} MB", flush=True)
    finally:
        rig.close()


def inside(args):
    only = args.only.split(",") if args.only else list(SCENARIOS)
    print(f"{datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, "
          f"load {read('/proc/loadavg').strip()}", flush=True)
    for run in range(args.runs):
        for name in ("visible", "hidden", "idle"):
            if name in only:
                running_scenario(args.build, args.seconds, name)
        if "startup" in only:
            startup(args.build, args.starts)
        print(f"-- run {run + 1} of {args.runs} done", flush=True)
    if "growth" in only:
        growth(args.build, args.growth_minutes)
    if "growth-shown" in only:
        growth(args.build, args.growth_minutes, shown=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--growth-minutes", type=float, default=10)
    parser.add_argument("--only", default="")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an extra variable for kq-menubar (to compare settings)")
    parser.add_argument("--perf", metavar="DIR",
                        help="profile each scenario with perf into DIR (inflates the figures)")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    for name in filter(None, args.only.split(",")):
        if name not in SCENARIOS:
            parser.error(f"unknown scenario {name!r}; one of {', '.join(SCENARIOS)}")
    args.build = os.path.abspath(args.build)
    if args.perf:
        global PERF_DIR
        PERF_DIR = os.path.abspath(args.perf)
        os.makedirs(PERF_DIR, exist_ok=True)
    for pair in args.env:
        name, sep, value = pair.partition("=")
        if not sep or not name:
            parser.error(f"--env {pair!r}: NAME=VALUE expected")
        EXTRA_ENV[name] = value
    for exe in ("kq-menubar/kq-menubar", "testing/kq-fake-service"):
        if not os.access(os.path.join(args.build, exe), os.X_OK):
            parser.error(f"{os.path.join(args.build, exe)} missing: build the bench preset first")
    if args.inside:
        try:
            inside(args)
        except kq_e2e.Failure as e:
            sys.exit(f"app_cost: {e}")
        return
    wrapper = os.path.join(ROOT, "scripts", "with-desktop")
    os.execv(wrapper, [wrapper, "--tray", sys.executable, os.path.abspath(__file__), "--inside",
                       *sys.argv[1:]])


if __name__ == "__main__":
    main()
