#!/usr/bin/env python3
"""End-to-end flows of kq-menubar's window: found as a screen reader finds it, driven with the
pointer and the keyboard; the service's recorded requests and the files show the effect."""

import json
import os
import re
import stat
import sys

from kq_e2e import main, wait_until

TICKET_START = r"^▶ (?!Start working time)(\S+) .* — today "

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
    running = [t["running"] for t in fake.state()["tracked"] if t["key"] == key and t.get("running")]
    assert running, key

    def stop_in_row():
        for node in window.find_all("push button", r"^Stop timer$"):
            if node.get_extents(window.atspi.CoordType.SCREEN).y == row_y:
                return node
        return None

    window.click(wait_until("the row's stop button", stop_in_row))
    stop = json.loads(posted(fake, "/api/v1/timers/stop")[0]["body"])
    assert stop.get("entryId") == running[0]["id"], (stop, running[0])
    assert not [t for t in fake.state()["tracked"] if t["key"] == key and t.get("running")], key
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


def chosen_option(window, combo):
    """The name of a list's chosen option."""
    items = []
    for i in range(combo.get_child_count()):
        menu = combo.get_child_at_index(i)
        items += [menu.get_child_at_index(j) for j in range(menu.get_child_count())]
    chosen = [item.get_name() for item in items
              if item.get_state_set().contains(window.atspi.StateType.SELECTED)]
    assert len(chosen) == 1, [(item.get_name(), item.get_state_set().get_states()) for item in items]
    return chosen[0]


def bookings_from_window(rig):
    """"1h 30m" on a ticket and "-0:45" on the working time, typed into the booking form."""
    fake, app, window = shown(rig)
    for index, amount, target in ((1, "1h 30m", "ticket"), (0, "-0:45", "working_time")):
        # The overview's book buttons: the working time's first, then each ticket's.
        window.press("push button", r"^Book time$", index=index)
        window.fill(window.find("entry", r"1h 30m"), amount)
        # The form names what it books: the button's row, a ticket or the working time.
        chosen = chosen_option(window, window.find("combo box", r""))
        before = len(fake.requests_for("POST", "/api/v1/entries"))
        window.press("push button", r"^Book$", index=1)  # the form's, after the tab's
        body = json.loads(posted(fake, "/api/v1/entries", before + 1)[-1]["body"])
        assert body["text"] == amount and body["target"]["type"] == target, body
        if target == "ticket":
            number = re.match(r"^\S*[#!](\d+) ", chosen)
            assert number and body["target"]["ticket"].endswith("|" + number.group(1)), (chosen, body)
        else:
            assert chosen == "Working time", chosen
        window.press("push button", r"^Overview$")
    quit_from_tray(rig, app)


def one_booking_while_the_notice_changes(rig):
    """A booking the service is slow to answer, with a failure notice on screen: the notice,
    reached with Tab and dismissed with Enter meanwhile, does not let the form send the booking
    again; the service gets it once."""
    fake, app, window = shown(rig)
    fake.enqueue("POST", "/api/v1/timers/start", 500, '{"error":"internal","message":"down"}')
    window.press("push button", r"^Start timer$")
    notice = window.find("push button", r" failed: ")
    assert notice.get_description() == "Dismiss", notice.get_description()

    fake.hold("POST", "/api/v1/entries")
    tray = rig.tray(app)
    tray.click(r"^\+ Book \S*#1423\b")
    window.fill(window.find("entry", r"1h 30m"), "1h")
    window.press("push button", r"^Book$", index=1)  # the form's, after the tab's
    posted(fake, "/api/v1/entries")

    # From the current tab's button past the other two and the close button to the notice.
    window.press("push button", r"^Book$")
    window.key("Tab", "Tab", "Tab", "Tab")
    wait_until("the notice focused",
               lambda: window.focused(window.find("push button", r" failed: ")))
    window.key("Return")
    wait_until("the notice dismissed", lambda: not window.find_all("push button", r" failed: "))
    window.press("push button", r"^Book$", index=1)
    # The press is handled once the button rests (it may rest all along).
    wait_until("the Book button resting",
               lambda: not window.enabled(window.find("push button", r"^Book$", index=1)))

    fake.release("POST", "/api/v1/entries")
    window.find("push button", r"^Booked 1:00 on \S*#1423$")
    # Carried out after everything queued before it: the presses' bookings too.
    tray.click(r"^Open web app$")
    wait_until("the web app in the browser", app.opened_urls)
    booked = fake.requests_for("POST", "/api/v1/entries")
    assert len(booked) == 1, booked
    quit_from_tray(rig, app)


def track_and_untrack_from_window(rig):
    """A tracked ticket's toggle untracks it at the service; an untracked one's tracks it."""
    fake, app, window = shown(rig)
    window.press("toggle button", r"^Stop tracking$")
    deleted = wait_until("DELETE /api/v1/tracked/…",
                         lambda: [r for r in fake.requests()
                                  if r["method"] == "DELETE" and
                                  r["path"].startswith("/api/v1/tracked/")])
    assert len(deleted) == 1, deleted
    window.press("toggle button", r"^Track ticket$")
    posted(fake, "/api/v1/tracked")
    quit_from_tray(rig, app)


def settings_from_window_kept_across_restart(rig):
    """Poll seconds, theme and start at login changed in the form and saved: written, kept after a
    restart, and start at login turned off again removes the login item."""
    fake, app, window = shown(rig)
    autostart = os.path.join(app.home, ".config", "autostart", "app.hourvane.menubar.desktop")
    window.press("push button", r"^Settings$")
    window.fill(window.find("entry", r"", index=1), "45")  # service URL, then poll seconds
    theme = window.find("combo box", r"", index=1)  # panel mode, then theme
    # From the poll seconds to the theme by the keyboard: a click would open the list's pop-up,
    # which takes the keys that follow once it shows, whenever that is.
    window.key("Tab", "Tab")
    wait_until("the theme list focused", lambda: window.focused(theme))
    window.type("D")  # type-ahead on the focused list: "Dark"
    window.press("check box", r"^Start at login$")
    window.press("push button", r"^Save$")
    settings = wait_until("the saved settings",
                          lambda: app.settings().get("pollSeconds") == 45 and app.settings())
    assert settings["theme"] == "dark" and settings["autostart"] is True, settings
    assert settings["serviceUrl"] == fake.url, settings
    wait_until("the login item", lambda: os.path.exists(autostart))
    quit_from_tray(rig, app)

    app.start()
    window = rig.window(app)
    window.press("push button", r"^Settings$")
    assert window.find("entry", r"", index=1).get_text_iface().get_text(0, -1) == "45"
    start_at_login = window.find("check box", r"^Start at login$")
    assert window.checked(start_at_login)
    window.click(start_at_login)
    window.press("push button", r"^Save$")
    wait_until("the login item removed", lambda: not os.path.exists(autostart))
    assert app.settings()["autostart"] is False and app.settings()["pollSeconds"] == 45
    quit_from_tray(rig, app)


def check_for_updates_from_window(rig):
    """The settings' update check asks the service for its versions and shows the newer one."""
    fake, app, window = shown(rig)
    window.press("push button", r"^Settings$")
    before = len(fake.requests_for("GET", "/api/v1/versions"))
    window.press("push button", r"^Check for updates$")
    wait_until("GET /api/v1/versions",
               lambda: len(fake.requests_for("GET", "/api/v1/versions")) > before)
    window.wait_text(r"1\.3\.32")
    quit_from_tray(rig, app)


def device_login_from_window(rig):
    """No token at first start: the login opens the service's page in the browser, the service
    approves, the token is kept in a private file and the state is shown."""
    fake, app, window = shown(rig, token=None)
    window.press("push button", r"^Settings$")
    window.press("push button", r"^Log in with ")
    url = wait_until("the browser opened", app.opened_urls)[0]
    assert url.startswith(fake.url), url
    rig.tray(app).row(TICKET_START)
    polls = fake.requests_for("GET", "/api/v1/state")
    assert polls and polls[-1]["authorization"] == f"Bearer {TOKEN}", polls[-1:]
    files = [f for f in os.listdir(app.config) if f.startswith("token-")]
    assert len(files) == 1, os.listdir(app.config)
    path = os.path.join(app.config, files[0])
    with open(path) as f:
        assert f.read().strip() == TOKEN
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    quit_from_tray(rig, app)


FLOWS = [ticket_timer_from_window, working_time_from_window, bookings_from_window,
         one_booking_while_the_notice_changes, track_and_untrack_from_window, settings_from_window_kept_across_restart,
         check_for_updates_from_window, device_login_from_window]

if __name__ == "__main__":
    sys.exit(main(FLOWS))
