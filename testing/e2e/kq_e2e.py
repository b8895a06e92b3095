"""The end-to-end rig: the real kq-menubar as a child process against kq-fake-service, driven only
from outside (the tray's D-Bus menu and Activate, the service's recorded requests, the files the
program writes, its log).

Runs inside `scripts/with-desktop --tray`: a private session bus with a real StatusNotifierWatcher
and host, and a virtual display. Python's standard library plus gdbus and xdotool; the window is
found through the accessibility bus (AT-SPI, Debian's python3-gi) as a screen reader finds it, and
driven with real pointer and key events.

Every wait has a deadline; a test fails with what it waited for and the program's log.
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# How long a wait gives the program before it fails: a sanitizer build on a busy two-core machine
# takes up to ten seconds to start. Only a failing flow waits this long.
PATIENCE = 45.0


class Failure(Exception):
    pass


def wait_until(what, check, timeout=PATIENCE, interval=0.1):
    """Calls `check` until it returns a true value, which is returned; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FakeService:
    """kq-fake-service in its own process; `start` again on the same port after `stop`."""

    def __init__(self, exe, work, port=None, approve_after=2, token="e2e-device-token"):
        self.exe = exe
        self.work = work
        self.port = port or free_port()
        self.approve_after = approve_after
        self.token = token
        self.url = f"http://127.0.0.1:{self.port}"
        self.proc = None

    def start(self):
        out = open(os.path.join(self.work, "fake-service.out"), "w+")
        self.proc = subprocess.Popen(
            [self.exe, "--port", str(self.port), "--approve-after", str(self.approve_after),
             "--token", self.token],
            stdout=out, stderr=subprocess.STDOUT)
        wait_until("the fake service's URL", lambda: self._started(out), timeout=10)
        return self

    def _started(self, out):
        if self.proc.poll() is not None:
            out.seek(0)
            raise Failure(f"kq-fake-service ended with {self.proc.returncode}: {out.read()}")
        out.seek(0)
        return out.readline().strip() == self.url

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)
        self.proc = None

    def _call(self, method, path, body=b""):
        request = urllib.request.Request(self.url + path, data=body if method == "POST" else None,
                                         method=method)
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.read().decode()

    def requests(self):
        """Every request the client sent so far, oldest first."""
        text = self._call("GET", "/_fake/requests")
        return [json.loads(line) for line in text.splitlines() if line]

    def requests_for(self, method, path):
        return [r for r in self.requests() if r["method"] == method and r["path"] == path]

    def enqueue(self, method, path, status, body="", count=1, retry_after=None, fault=None):
        """The next `count` requests for `method` and `path` get this answer."""
        query = f"method={method}&path={path}&status={status}&count={count}"
        if retry_after is not None:
            query += f"&retry_after={retry_after}"
        if fault:
            query += f"&fault={fault}"
        self._call("POST", "/_fake/enqueue?" + query, body.encode())

    def hold(self, method, path):
        """Later requests for `method` and `path` are recorded but not answered until `release`."""
        self._call("POST", f"/_fake/hold?method={method}&path={path}")

    def release(self, method, path):
        self._call("POST", f"/_fake/release?method={method}&path={path}")

    def state(self):
        return json.loads(self._call("GET", "/api/v1/state"))


class Proxy:
    """A TCP relay on a port of its own in front of the fake service: every connection passes
    through untouched, except the first request of a new connection that matches a trap (method
    and path). That one is answered by dripping, one byte every two seconds without ever ending,
    and the relay notes when the client hangs up on it: what the service sees of a request the
    client gave up."""

    DRIP_EVERY = 2.0

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.lock = threading.Lock()
        self.traps = []  # (method, path) still to catch
        self.caught = []  # {"request", "at", "closed"}: monotonic times; "closed" None while open
        self.stopping = False
        self.open = set()
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        self.threads[0].start()

    def trap(self, method, path):
        """The next request for `method` and `path` that opens a connection is dripped."""
        with self.lock:
            self.traps.append((method, path))

    def trapped(self):
        """The trapped requests so far, oldest first, as copies."""
        with self.lock:
            return [dict(c) for c in self.caught]

    def stop(self):
        with self.lock:
            self.stopping = True
            sockets = list(self.open)
        for s in sockets + [self.listener]:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in self.threads:
            thread.join(timeout=10)
        self.listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                if self.stopping:
                    client.close()
                    return
                self.open.add(client)
                thread = threading.Thread(target=self._serve, args=(client,), daemon=True)
                self.threads.append(thread)
            thread.start()

    def _serve(self, client):
        upstream = None
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = client.recv(65536)
                if not chunk:
                    return
                head += chunk
            method, target = (head.split(b"\r\n", 1)[0].decode("latin-1").split(" ") + [""])[:2]
            key = (method, target.split("?", 1)[0])
            with self.lock:
                caught = None
                if key in self.traps:
                    self.traps.remove(key)
                    caught = {"request": " ".join(key), "at": time.monotonic(), "closed": None}
                    self.caught.append(caught)
            if caught is not None:
                self._drip(client, caught)
                return
            upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=10)
            upstream.settimeout(None)
            with self.lock:
                self.open.add(upstream)
            upstream.sendall(head)
            self._relay(client, upstream)
        except OSError:
            pass
        finally:
            with self.lock:
                self.open.discard(client)
                self.open.discard(upstream)
            client.close()
            if upstream is not None:
                upstream.close()

    def _relay(self, client, upstream):
        peers = {client: upstream, upstream: client}
        while True:
            ready, _, _ = select.select(list(peers), [], [])
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                peers[s].sendall(data)

    def _drip(self, client, caught):
        answer = b"HTTP/1.1 200 OK\r\nx-drip: "
        sent = 0
        while True:
            ready, _, _ = select.select([client], [], [], self.DRIP_EVERY)
            with self.lock:
                if self.stopping:
                    return
            try:
                if ready:
                    if client.recv(65536):
                        continue  # the rest of the request
                else:
                    client.sendall(answer[sent:sent + 1] or b"a")
                    sent += 1
                    continue
            except OSError:
                pass
            with self.lock:
                caught["closed"] = time.monotonic()
            return


def process_name(pid):
    """The program a process runs (its first argument's last part: the kernel's own name for it
    is cut to 15 characters), or None once it has ended."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            program = f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return None
    return os.path.basename(program) if program else None


def descendants(pid):
    """The processes below `pid` (children, their children, ...) as {pid: name}."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        for child, its_parent in parents.items():
            if its_parent == parent and child not in found:
                name = process_name(child)
                if name is not None:
                    found[child] = name
                    todo.append(child)
    return found


def descriptors(pid):
    """The open descriptors of a process as {number: what it refers to}."""
    found = {}
    try:
        entries = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for entry in entries:
        try:
            found[int(entry)] = os.readlink(f"/proc/{pid}/fd/{entry}")
        except OSError:
            continue
    return found


def sockets(pid):
    """The sockets a process holds, as "socket:[inode]"."""
    return {target for target in descriptors(pid).values() if target.startswith("socket:")}


class Tray:
    """The status item as the watcher knows it, and its D-Bus menu."""

    WATCHER = "org.kde.StatusNotifierWatcher"

    def __init__(self):
        self.name = None
        self.path = None

    # D-Bus's own default for a call: the program makes its web view on the main thread just
    # after the item registers, and on a busy machine that takes seconds.
    @staticmethod
    def gdbus(*args, timeout=25):
        result = subprocess.run(["gdbus", "call", "--session", *args], capture_output=True,
                                text=True, timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"gdbus {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def registered(self):
        out = self.gdbus("--dest", self.WATCHER, "--object-path", "/StatusNotifierWatcher",
                         "--method", "org.freedesktop.DBus.Properties.Get",
                         self.WATCHER, "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", out)

    def find(self, timeout=PATIENCE):
        items = wait_until("the status item to register with the watcher", self.registered,
                           timeout=timeout)
        item = items[0]
        self.name, _, path = item.partition("/")
        self.path = "/" + path if path else "/StatusNotifierItem"
        return self

    def prop(self, name):
        return self.gdbus("--dest", self.name, "--object-path", self.path, "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                          name)

    def menu_path(self):
        return re.search(r"objectpath '([^']+)'", self.prop("Menu")).group(1)

    def title(self):
        match = re.search(r"<'((?:[^'\\]|\\.)*)'>|<\"((?:[^\"\\]|\\.)*)\">", self.prop("Title"))
        return (match.group(1) or match.group(2) or "") if match else ""

    def rows(self):
        """The menu's rows as (id, label), in order; separators have an empty label."""
        out = self.gdbus("--dest", self.name, "--object-path", self.menu_path(), "--method",
                         "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        rows = []
        starts = [m for m in re.finditer(r"\((\d+), \{", out)]
        for i, m in enumerate(starts):
            end = starts[i + 1].start() if i + 1 < len(starts) else len(out)
            chunk = out[m.end():end]
            label = re.search(r"'label': <(?:'((?:[^'\\]|\\.)*)'|\"((?:[^\"\\]|\\.)*)\")>", chunk)
            text = (label.group(1) or label.group(2) or "") if label else ""
            if int(m.group(1)) != 0:
                rows.append((int(m.group(1)), text.replace("\\'", "'")))
        return rows

    def row(self, pattern, timeout=PATIENCE):
        """The first row whose label matches `pattern` (a regular expression), waiting for it."""
        regex = re.compile(pattern)

        def look():
            for row_id, label in self.rows():
                if regex.search(label):
                    return (row_id, label)
            return None

        return wait_until(f"a menu row matching {pattern!r} (rows: {self._labels()})", look,
                          timeout=timeout)

    def _labels(self):
        try:
            return [label for _, label in self.rows() if label]
        except Failure as e:
            return str(e)

    def click(self, pattern):
        row_id, label = self.row(pattern)
        self.gdbus("--dest", self.name, "--object-path", self.menu_path(), "--method",
                   "com.canonical.dbusmenu.Event", str(row_id), "clicked", "<int32 0>", "0")
        return label

    def activate(self, x=1200, y=14):
        self.gdbus("--dest", self.name, "--object-path", self.path, "--method",
                   "org.kde.StatusNotifierItem.Activate", str(x), str(y))


class Window:
    """The app's window as assistive technology sees it, driven with real input events.

    Elements are found by role and accessible name in the AT-SPI tree of the WebKit view;
    a click is the pointer moved to the element's middle and pressed (xdotool), typing goes to
    the focused element as key events.
    """

    def __init__(self, app):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.atspi = Atspi
        self.glib = GLib
        # The tree read here is a cache, kept up to date by the elements' events, which the
        # registry sends only to a process that listens for them.
        self.listener = Atspi.EventListener.new(lambda event: None)
        self.listener.register("object:children-changed")
        self.listener.register("object:property-change")
        self.listener.register("object:state-changed")
        self.app = app

    def _application(self):
        # The registry's news (applications and elements coming and going) arrives as events on
        # this process's main context; take them before looking.
        context = self.glib.MainContext.default()
        while context.iteration(False):
            pass
        desktop = self.atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            try:
                if child is not None and child.get_process_id() == self.app.proc.pid:
                    return child
            except self.glib.Error:  # a program that has ended (an earlier run's)
                continue
        return None

    def _walk(self, node, out):
        try:
            role = node.get_role_name()
            name = node.get_name() or ""
            showing = node.get_state_set().contains(self.atspi.StateType.SHOWING)
            children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
        except self.glib.Error:  # the element went away while we looked: the page renders anew
            return
        if showing:
            out.append((role, name, node))
        for child in children:
            if child is not None:
                self._walk(child, out)

    def elements(self):
        """Every element shown as (role, name, node), in document order; empty while no window."""
        application = self._application()
        out = []
        if application is not None:
            self._walk(application, out)
        return out

    def find_all(self, role, pattern):
        regex = re.compile(pattern)
        return [node for r, name, node in self.elements() if r == role and regex.search(name)]

    def find(self, role, pattern, index=0, timeout=PATIENCE):
        """The `index`-th element of `role` whose name matches `pattern`, waiting for it."""
        def look():
            found = self.find_all(role, pattern)
            return found[index] if len(found) > index else None

        return wait_until(f"a {role} named {pattern!r} in the window (has: {self._names()})",
                          look, timeout=timeout)

    def _names(self):
        try:
            return sorted({f"{r} {n!r}" for r, n, _ in self.elements() if n})[:40]
        except Exception as e:  # only for a failure message
            return str(e)

    def text(self):
        """The text the window shows, element by element."""
        parts = []
        for _, name, node in self.elements():
            try:
                text = node.get_text_iface()
                parts.append(text.get_text(0, text.get_character_count()) if text else name)
            except self.glib.Error:  # the element went away while we read it
                continue
        return "\n".join(parts)

    def wait_text(self, pattern, timeout=PATIENCE):
        regex = re.compile(pattern)
        return wait_until(f"{pattern!r} in the window", lambda: regex.search(self.text()),
                          timeout=timeout)

    def click(self, node):
        if not node.get_state_set().contains(self.atspi.StateType.VISIBLE) or \
                self._outside_frame(node):
            node.scroll_to(self.atspi.ScrollType.ANYWHERE)
        box = node.get_extents(self.atspi.CoordType.SCREEN)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"],
                       check=True, timeout=10)
        return node

    def _outside_frame(self, node):
        frames = [n for r, _, n in self.elements() if r == "frame"]
        if not frames:
            return False
        frame = frames[0].get_extents(self.atspi.CoordType.SCREEN)
        box = node.get_extents(self.atspi.CoordType.SCREEN)
        return box.y < frame.y or box.y + box.height > frame.y + frame.height

    def checked(self, node):
        return node.get_state_set().contains(self.atspi.StateType.CHECKED)

    def enabled(self, node):
        self._application()  # takes the registry's news first
        return node.get_state_set().contains(self.atspi.StateType.ENABLED)

    def focused(self, node):
        self._application()  # takes the registry's news first
        return node.get_state_set().contains(self.atspi.StateType.FOCUSED)

    def press(self, role, pattern, index=0, timeout=PATIENCE):
        """Finds the element and clicks it; again when it went away in between (a rendering
        replaced it)."""
        def attempt():
            try:
                return self.click(self.find(role, pattern, index, timeout))
            except self.glib.Error:
                return None

        return wait_until(f"a click on the {role} named {pattern!r}", attempt, timeout=timeout)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "5", "--", text], check=True, timeout=20)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", *keys], check=True, timeout=10)

    def fill(self, node, text):
        """Replaces the text of an entry as a user does: click, select all, type."""
        self.click(node)
        self.key("ctrl+a")
        self.type(text)


class App:
    """kq-menubar with a home of its own, a recording browser and its log on a file."""

    def __init__(self, exe, work, token=None, args=(), lang="en", accessible=False):
        self.exe = exe
        self.work = work
        self.home = os.path.join(work, "home")
        self.config = os.path.join(self.home, ".config", "app.hourvane.menubar")
        self.state_dir = os.path.join(self.home, ".local", "state", "app.hourvane.menubar")
        self.bin = os.path.join(work, "bin")
        self.opened = os.path.join(work, "opened-urls")
        self.log = os.path.join(work, "menubar.stderr")
        self.token = token
        self.args = list(args)
        self.lang = lang
        self.accessible = accessible
        self.proc = None
        os.makedirs(self.config, exist_ok=True)
        os.makedirs(self.bin, exist_ok=True)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.opened}'\n")
        os.chmod(opener, 0o755)

    def write_settings(self, **settings):
        with open(os.path.join(self.config, "settings.json"), "w") as f:
            json.dump(settings, f)

    def settings(self):
        with open(os.path.join(self.config, "settings.json")) as f:
            return json.load(f)

    def start(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KQ_MENUBAR", "XDG_")) or k == "XDG_RUNTIME_DIR"}
        env.update(HOME=self.home, PATH=self.bin + os.pathsep + env.get("PATH", ""),
                   NO_COLOR="1", KQ_MENUBAR_LOG="debug", NO_AT_BRIDGE="1", LANG="C.UTF-8",
                   TZ="UTC")
        if self.token:
            env["KQ_MENUBAR_TOKEN"] = self.token
        if self.accessible:
            del env["NO_AT_BRIDGE"]  # the window's elements are found over the accessibility bus
        self.log_file = open(self.log, "ab")
        self.proc = subprocess.Popen([self.exe, "--lang", self.lang, *self.args], env=env,
                                     stdout=self.log_file, stderr=subprocess.STDOUT)
        return self

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_log(self, pattern, timeout=PATIENCE):
        regex = re.compile(pattern)

        def look():
            if self.proc.poll() is not None and not regex.search(self.log_text()):
                raise Failure(f"kq-menubar ended with {self.proc.returncode} before logging "
                              f"{pattern!r}")
            return regex.search(self.log_text())

        return wait_until(f"the log line {pattern!r}", look, timeout=timeout)

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def wait_exit(self, timeout=PATIENCE):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"kq-menubar still runs {timeout:.0f} s later")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


class Rig:
    """A temporary folder, the fake service and the app; torn down in reverse order."""

    def __init__(self, exes):
        self.exes = exes
        self.work = tempfile.mkdtemp(prefix="kq-e2e-")
        self.fakes = []
        self.apps = []
        self.stops = []  # more to end with the rig: helper processes of a flow

    def fake(self, **kwargs):
        fake = FakeService(self.exes["fake"], self.work, **kwargs)
        self.fakes.append(fake)
        return fake

    def proxy(self, fake):
        """A relay in front of `fake` that can drip chosen answers (`Proxy`)."""
        proxy = Proxy(fake.port)
        self.stops.append(proxy.stop)
        return proxy

    def app(self, **kwargs):
        app = App(self.exes["app"], self.work, **kwargs)
        self.apps.append(app)
        return app

    def window(self, app):
        return Window(app)

    def tray(self, app, timeout=PATIENCE):
        """The app's status item, as the watcher lists it."""
        try:
            return Tray().find(timeout=timeout)
        except Failure:
            if app.proc.poll() is not None:
                raise Failure(f"kq-menubar ended with {app.proc.returncode} before its status "
                              "item appeared")
            raise

    def close(self, failed):
        for app in reversed(self.apps):
            app.stop()
        for fake in reversed(self.fakes):
            fake.stop()
        for stop in reversed(self.stops):
            stop()
        if failed:
            for app in self.apps:
                sys.stderr.write(f"---- kq-menubar log ({app.log}) ----\n{app.log_text()[-6000:]}\n")
        if not failed or not os.environ.get("KQ_E2E_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)


def run_flow(flow, exes):
    """Runs one flow in a rig of its own; answers whether it passed."""
    rig = Rig(exes)
    started = time.monotonic()
    ok = False
    try:
        flow(rig)
        ok = True
        print(f"PASS {flow.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
    except Exception as e:  # noqa: BLE001  (any error fails the flow with its log)
        print(f"FAIL {flow.__name__}: {type(e).__name__}: {e}", flush=True)
    finally:
        rig.close(failed=not ok)
    return ok


def main(flows):
    """Runs the flows named on the command line (all when none).

    Usage: <script> --app PATH --fake PATH [FLOW...]. Exit 0 when all pass, 1 on a failure.
    """
    args = sys.argv[1:]
    exes = {}
    names = []
    while args:
        if args[0] in ("--app", "--fake") and len(args) > 1:
            exes[args[0][2:]] = args[1]
            args = args[2:]
        else:
            names.append(args.pop(0))
    if set(exes) != {"app", "fake"}:
        sys.exit("usage: --app PATH --fake PATH [FLOW...]")
    selected = [f for f in flows if not names or f.__name__ in names]
    if not selected:
        sys.exit(f"no flow named {' '.join(names)}")
    if len(selected) == 1:
        return 0 if run_flow(selected[0], exes) else 1
    # Each flow in a process of its own, so that nothing a flow left behind (the accessibility
    # library's view of a program that has ended, for one) reaches the next.
    codes = [subprocess.run([sys.executable, sys.argv[0], "--app", exes["app"], "--fake",
                             exes["fake"], flow.__name__]).returncode for flow in selected]
    return 1 if any(codes) else 0
