#!/usr/bin/env python3
"""kq-menubar under faults: the user is told in the menu, nothing is lost, and it recovers."""

import os
import re
import signal
import subprocess
import sys

from kq_e2e import (PATIENCE, Failure, Tray, descendants, descriptors, main, process_name, sockets,
                    wait_until)

TOKEN = "e2e-device-token"
TICKET_START = r"^▶ (?!Start working time)(\S+) .* — today "
PROBLEM = r"^⚠ "


def quit_cleanly(app, tray):
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0, f"exit code {app.proc.returncode}"


def recover(tray, fake):
    """Showing the window asks for a poll at once, past the failure back-off."""
    def poll_once():
        tray.activate()
        try:
            return tray.row(TICKET_START, timeout=3)
        except Exception:
            tray.activate()  # hide it again, so the next activation shows it
            return None

    return wait_until("the service's tickets after recovery", poll_once, timeout=60, interval=0.5)


def corrupt_settings_at_start(rig):
    """A corrupt settings file: logged, defaults used, the file left as it was for the user."""
    fake = rig.fake(token=TOKEN).start()
    app = rig.app(token=TOKEN)
    corrupt = '{"serviceUrl": "http://127.0.0.1:1", "pollSeconds": '
    with open(f"{app.config}/settings.json", "w") as f:
        f.write(corrupt)
    app.start()
    app.wait_log(r"settings unusable, using defaults")
    tray = rig.tray(app)
    quit_cleanly(app, tray)
    with open(f"{app.config}/settings.json") as f:
        assert f.read() == corrupt, "the corrupt settings file was changed without a save"
    assert not fake.requests(), "the defaults should not point at the fake service"


def service_down_at_start(rig):
    """The service is down at start: a problem row; it comes back on the same port: state shown."""
    fake = rig.fake(token=TOKEN)  # not started yet
    app = rig.app(token=TOKEN)
    app.write_settings(serviceUrl=fake.url)
    app.start()
    tray = rig.tray(app)
    tray.row(PROBLEM)
    fake.start()
    recover(tray, fake)
    quit_cleanly(app, tray)


def started_after_faults(rig, *faults, accessible=False):
    """The service with `faults` queued (enqueue arguments), the app started against it."""
    fake = rig.fake(token=TOKEN).start()
    for method, path, status, body, options in faults:
        fake.enqueue(method, path, status, body, **options)
    app = rig.app(token=TOKEN, accessible=accessible)
    app.write_settings(serviceUrl=fake.url)
    app.start()
    return fake, app, rig.tray(app)


def server_errors_for_a_while(rig):
    """500s on the state poll: the problem shows; once they stop, the state comes back."""
    fake, app, tray = started_after_faults(
        rig, ("GET", "/api/v1/state", 500,
              '{"error":"internal","message":"database unavailable"}', {"count": 3}))
    tray.row(PROBLEM)
    recover(tray, fake)
    quit_cleanly(app, tray)


def token_rejected(rig):
    """A 401: the user is told to log in again; the app keeps running and quits cleanly."""
    _, app, tray = started_after_faults(
        rig, ("GET", "/api/v1/state", 401,
              '{"error":"unauthorized","message":"token revoked"}', {"count": 50}))
    tray.row(r"^⚠ .*log in again")
    quit_cleanly(app, tray)


def problem_rows(tray):
    return [label for _, label in tray.rows() if re.match(PROBLEM, label)]


def rate_limited(rig):
    """429s with Retry-After on the state poll: the service's words shown in one problem row,
    then the state comes back."""
    fake, app, tray = started_after_faults(
        rig, ("GET", "/api/v1/state", 429, '{"error":"rate_limited","message":"slow down"}',
              {"count": 3, "retry_after": 1}))
    _, label = tray.row(PROBLEM + ".*slow down")
    assert len(problem_rows(tray)) == 1, tray.rows()
    recover(tray, fake)
    wait_until("the problem row gone", lambda: not problem_rows(tray))
    quit_cleanly(app, tray)


def malformed_answer(rig):
    """A state document that is not JSON: told as a problem, and the next good one is shown."""
    fake, app, tray = started_after_faults(
        rig, ("GET", "/api/v1/state", 200, '{"tracked": [{"key": ', {"count": 2}))
    tray.row(PROBLEM)
    recover(tray, fake)
    app.wait_log(r"(?i)polling the service failed")
    quit_cleanly(app, tray)


def service_goes_away_and_comes_back(rig):
    """The service stops while the app runs (the event socket drops): told once, the socket is
    tried again with a back-off, and both come back when the service does."""
    fake, app, tray = started_after_faults(rig)
    tray.row(TICKET_START)
    app.wait_log(r"event socket connected")
    fake.stop()
    app.wait_log(r"INFO .*event socket closed")

    def reconnects():
        return [(int(f), int(d)) for f, d in
                re.findall(r"event socket reconnect failures=(\d+) delay=(\d+)", app.log_text())]

    # Tried again while the service is away, each pause after a failed try longer than the one
    # before (the first is 30 s).
    tries = wait_until("two failed reconnects",
                       lambda: len(reconnects()) >= 2 and reconnects(), timeout=90)
    delays = [delay for _, delay in tries]
    assert all(a < b for a, b in zip(delays, delays[1:])), tries
    # Told once: one closed socket, at most one problem row however often it was tried.
    assert len(re.findall(r"INFO .*event socket closed", app.log_text())) == 1, app.log_text()
    assert len(problem_rows(tray)) <= 1, tray.rows()
    fake.start()
    recover(tray, fake)
    wait_until("the event socket connected again",
               lambda: len(re.findall(r"INFO .*event socket connected", app.log_text())) >= 2,
               timeout=120)
    assert not problem_rows(tray), tray.rows()
    quit_cleanly(app, tray)


def write_lost_on_the_way(rig):
    """The service takes a timer start and closes the connection without answering: the start
    is sent once (never again behind the user's back), the window tells the user, and the app
    goes on with the service's state."""
    fake, app, tray = started_after_faults(
        rig, ("POST", "/api/v1/timers/start", 200, "", {"fault": "drop"}), accessible=True)
    _, label = tray.row(TICKET_START)
    reference = re.match(TICKET_START, label).group(1)
    tray.click(r"^▶ " + re.escape(reference) + " ")
    wait_until("POST /api/v1/timers/start",
               lambda: fake.requests_for("POST", "/api/v1/timers/start"))
    app.wait_log(r"WARN .*write failed")
    tray.click(r"^Open window$")
    rig.window(app).wait_text(r"Starting the timer failed")
    assert len(fake.requests_for("POST", "/api/v1/timers/start")) == 1
    tray.row(r"^▶ " + re.escape(reference) + " ")  # not running: the service did not start it
    quit_cleanly(app, tray)


def offline_start_put_back(rig):
    """A timer start the service never took, while the service cannot be reached: once the start
    has failed, the menu and the title no longer show the ticket running."""
    fake, app, tray = started_after_faults(rig)
    _, label = tray.row(TICKET_START)
    reference = re.match(TICKET_START, label).group(1)
    number = re.search(r"[#!]\d+$", reference).group(0)
    # From here on the start's connection closes unanswered and every poll gets a 500.
    fake.enqueue("POST", "/api/v1/timers/start", 200, "", fault="drop")
    fake.enqueue("GET", "/api/v1/state", 500, '{"error":"internal","message":"down"}', count=1000)
    tray.click(r"^▶ " + re.escape(reference) + " ")
    wait_until("POST /api/v1/timers/start",
               lambda: fake.requests_for("POST", "/api/v1/timers/start"))
    app.wait_log(r"WARN .*write failed")
    tray.row(r"^▶ " + re.escape(reference) + " ")
    wait_until(f"a title without {number}", lambda: number not in tray.title())
    assert len(fake.requests_for("POST", "/api/v1/timers/start")) == 1
    quit_cleanly(app, tray)


def settings_cannot_be_written(rig):
    """The settings file cannot be written (its temporary file's place is taken): the form says
    saving failed, the file on disk stays as it was, and a later save goes through."""
    fake, app, _ = started_after_faults(rig, accessible=True)
    settings = os.path.join(app.config, "settings.json")
    with open(settings) as f:
        before = f.read()
    blocker = settings + ".tmp"
    os.mkdir(blocker)
    tray = rig.tray(app)
    tray.click(r"^Settings…$")
    window = rig.window(app)
    window.fill(window.find("entry", r"", index=1), "45")  # service URL, then poll seconds
    window.press("push button", r"^Save$")
    window.wait_text(r"Saving failed: ")
    with open(settings) as f:
        assert f.read() == before, "the settings file changed although the save failed"
    os.rmdir(blocker)
    window.press("push button", r"^Save$")
    wait_until("the saved settings", lambda: app.settings().get("pollSeconds") == 45)
    quit_cleanly(app, tray)


def keyring_locked(rig):
    """The session's keyring is locked: the device login still ends logged in, the token kept in
    the private file instead (never an unlock prompt), and the log says why."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}  # no prompt could show
    env["XDG_DATA_HOME"] = os.path.join(rig.work, "keyring")
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                "--components=secrets"], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rig.stops.append(keyring.kill)
    keyring.stdin.write(b"e2e-password")  # creates the login keyring, unlocked
    keyring.stdin.close()
    service = ["--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
               "--method"]

    def default_collection():
        try:
            out = Tray.gdbus(*service, "org.freedesktop.Secret.Service.ReadAlias", "default")
        except Failure:
            return None
        return re.search(r"objectpath '(/org/freedesktop/secrets/collection/\w+)'", out)

    collection = wait_until("the keyring's default collection", default_collection).group(1)
    Tray.gdbus(*service, "org.freedesktop.Secret.Service.Lock", f"['{collection}']")

    fake = rig.fake(token=TOKEN).start()
    app = rig.app(token=None, args=["--show-window"], accessible=True)
    app.write_settings(serviceUrl=fake.url)
    app.start()
    window = rig.window(app)
    window.press("push button", r"^Settings$")
    window.press("push button", r"^Log in with ")
    app.wait_log(r"WARN .*no keychain, token stored in a private file error=the keyring is locked")
    tray = rig.tray(app)
    tray.row(TICKET_START)
    files = [f for f in os.listdir(app.config) if f.startswith("token-")]
    assert len(files) == 1, os.listdir(app.config)
    with open(os.path.join(app.config, files[0])) as f:
        assert f.read().strip() == TOKEN
    quit_cleanly(app, tray)


# The program gives a request up this long after it began.
REQUEST_DEADLINE = 20.0


def shared_sockets(app, found):
    """Notes in `found` every process below the program that holds one of its sockets."""
    ours = sockets(app.proc.pid)
    for pid, name in sorted(descendants(app.proc.pid).items()):
        if ours & sockets(pid):
            found.append(f"{name} ({pid}) holds {len(ours & sockets(pid))} of the program's "
                         "sockets")


def connections_stay_in_the_program(rig):
    """No other process holds the program's connections: neither its web view's processes (the
    web process started anew after a crash among them) nor the browser it opens. So a request the
    service keeps waiting past its deadline is seen to end at the service once the program has
    given it up."""
    fake = rig.fake(token=TOKEN).start()
    proxy = rig.proxy(fake)
    app = rig.app(token=TOKEN)
    # The browser opener notes its process and stays, as a browser would.
    opener_pid = os.path.join(rig.work, "opener.pid")
    with open(os.path.join(app.bin, "xdg-open"), "w") as f:
        f.write(f"#!/bin/sh\necho $$ > '{opener_pid}'\nexec sleep 120\n")
    app.write_settings(serviceUrl=proxy.url)
    app.start()
    tray = rig.tray(app)
    _, label = tray.row(TICKET_START)
    reference = re.match(TICKET_START, label).group(1)
    app.wait_log(r"event socket connected")

    def web_processes():
        return [pid for pid, name in descendants(app.proc.pid).items()
                if name == "WebKitWebProcess"]

    # The web process is killed once it is fully up (WebKit itself fails when its newest process
    # ends before it has reported back): once the shown window has painted the page.
    tray.click(r"^Open window$")
    app.wait_log(r"first paint of the page")
    first = web_processes()
    # The service takes a timer start and answers it a byte every two seconds, never finishing.
    proxy.trap("POST", "/api/v1/timers/start")
    tray.click(r"^▶ " + re.escape(reference) + " ")
    wait_until("the timer start at the service", proxy.trapped)

    # While the program waits for the answer, its web process ends and is started anew.
    for pid in first:
        os.kill(pid, signal.SIGKILL)
    app.wait_log(r"web process ended, loading the page again")
    wait_until("a new web process", lambda: set(web_processes()) - set(first))
    found = []
    shared_sockets(app, found)
    try:
        wait_until("the service to see the timer start given up",
                   lambda: proxy.trapped()[0]["closed"], timeout=REQUEST_DEADLINE + PATIENCE)
    except Failure as e:
        found.append(str(e))
    app.wait_log(r"WARN .*write failed")

    # The browser opens (after the start: the program carries out the menu's commands in turn).
    tray.click(r"^Open web app$")

    def opener():
        try:
            with open(opener_pid) as f:
                pid = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return None
        return pid if process_name(pid) == "sleep" else None

    browser = wait_until("the browser opener running", opener)
    rig.stops.append(lambda: os.kill(browser, signal.SIGKILL) if opener() else None)
    shared_sockets(app, found)
    extra = sorted(fd for fd in descriptors(browser) if fd > 2)
    if extra:
        found.append(f"the browser opener holds descriptors {extra} besides the standard streams")
    assert not found, "; ".join(found)
    quit_cleanly(app, tray)


FAULTS = [corrupt_settings_at_start, service_down_at_start, server_errors_for_a_while,
          token_rejected, rate_limited, malformed_answer, service_goes_away_and_comes_back,
          write_lost_on_the_way, offline_start_put_back, settings_cannot_be_written, keyring_locked,
          connections_stay_in_the_program]

if __name__ == "__main__":
    sys.exit(main(FAULTS))
