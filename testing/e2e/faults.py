#!/usr/bin/env python3
"""kq-menubar under faults: the user is told in the menu, nothing is lost, and it recovers."""

import sys

from kq_e2e import main, wait_until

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

    return wait_until("the service's tickets after recovery", poll_once, timeout=30, interval=0.5)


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


def started_after_faults(rig, *faults):
    """The service with `faults` queued (enqueue arguments), the app started against it."""
    fake = rig.fake(token=TOKEN).start()
    for method, path, status, body, options in faults:
        fake.enqueue(method, path, status, body, **options)
    app = rig.app(token=TOKEN)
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


FAULTS = [corrupt_settings_at_start, service_down_at_start, server_errors_for_a_while,
          token_rejected]

if __name__ == "__main__":
    sys.exit(main(FAULTS))
