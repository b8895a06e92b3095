#!/usr/bin/env python3
"""End-to-end flows of kq-menubar's window: found as a screen reader finds it, driven with the
pointer and the keyboard; the service's recorded requests and the files show the effect."""

import json
import sys

from kq_e2e import main, wait_until

TOKEN = "e2e-device-token"


def shown(rig, token=TOKEN, **settings):
    """The fake service and the app with its window shown."""
    fake = rig.fake(token=TOKEN).start()
    app = rig.app(token=token, args=["--show-window"], accessible=True)
    app.write_settings(serviceUrl=fake.url, **settings)
    app.start()
    return fake, app, rig.window(app)


def posted(fake, path, count=1):
    return wait_until(f"{count} POST {path}",
                      lambda: len(fake.requests_for("POST", path)) >= count and
                      fake.requests_for("POST", path))


def quit_from_tray(rig, app):
    rig.tray(app).click(r"^Quit$")
    assert app.wait_exit() == 0, f"exit code {app.proc.returncode}"


def ticket_timer_from_window(rig):
    """A ticket's start button starts its timer at the service; the same row's stop button stops
    it."""
    fake, app, window = shown(rig)
    start = window.find("push button", r"^Start timer$")
    row_y = start.get_extents(window.atspi.CoordType.SCREEN).y
    window.click(start)
    key = json.loads(posted(fake, "/api/v1/timers/start")[0]["body"])["ticket"]
    assert [t for t in fake.state()["tracked"] if t["key"] == key and t.get("running")], key

    def stop_in_row():
        for node in window.find_all("push button", r"^Stop timer$"):
            if node.get_extents(window.atspi.CoordType.SCREEN).y == row_y:
                return node
        return None

    window.click(wait_until("the row's stop button", stop_in_row))
    posted(fake, "/api/v1/timers/stop")
    quit_from_tray(rig, app)


def working_time_from_window(rig):
    """The working-time button stops or starts it at the service, and turns over."""
    fake, app, window = shown(rig)
    button = window.find("push button", r"^(Stop|Start) working time$")
    was_running = button.get_name().startswith("Stop")
    window.click(button)
    posted(fake, "/api/v1/working-time/" + ("stop" if was_running else "start"))
    window.find("push button", r"^Start working time$" if was_running else r"^Stop working time$")
    quit_from_tray(rig, app)


def bookings_from_window(rig):
    """"1h 30m" on a ticket and "-0:45" on the working time, typed into the booking form."""
    fake, app, window = shown(rig)
    for index, amount, target in ((1, "1h 30m", "ticket"), (0, "-0:45", "working_time")):
        # The overview's book buttons: the working time's first, then each ticket's.
        window.press("push button", r"^Book time$", index=index)
        window.fill(window.find("entry", r"1h 30m"), amount)
        before = len(fake.requests_for("POST", "/api/v1/entries"))
        window.press("push button", r"^Book$", index=1)  # the form's, after the tab's
        body = json.loads(posted(fake, "/api/v1/entries", before + 1)[-1]["body"])
        assert body["text"] == amount and body["target"]["type"] == target, body
        window.press("push button", r"^Overview$")
    quit_from_tray(rig, app)


FLOWS = [ticket_timer_from_window, working_time_from_window, bookings_from_window]

if __name__ == "__main__":
    sys.exit(main(FLOWS))
