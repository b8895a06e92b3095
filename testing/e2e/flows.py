#!/usr/bin/env python3
"""End-to-end flows of kq-menubar as a user meets them, through the tray's menu."""

import json
import re
import sys

from kq_e2e import Failure, main, wait_until

TOKEN = "e2e-device-token"
TICKET_START = r"^▶ (?!Start working time)(\S+) .* — today "


def started(rig, **settings):
    fake = rig.fake(token=TOKEN).start()
    app = rig.app(token=TOKEN)
    app.write_settings(serviceUrl=fake.url, **settings)
    app.start()
    return fake, app, rig.tray(app)


def start_shows_state_and_quit(rig):
    """A start with a token polls with it, the menu shows the service's tickets, Quit ends with 0."""
    fake, app, tray = started(rig)
    tray.row(TICKET_START)
    tray.row(r"^(■ Stop|▶ Start) working time")
    polls = wait_until("a state poll", lambda: fake.requests_for("GET", "/api/v1/state"))
    assert polls[0]["authorization"] == f"Bearer {TOKEN}", polls[0]
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0, f"exit code {app.proc.returncode}"
    app.wait_log(r"quit from the tray menu", timeout=1)


def ticket_timer_from_menu(rig):
    """Start a ticket's timer from its row, then stop it from the row that replaced it."""
    fake, app, tray = started(rig)
    _, label = tray.row(TICKET_START)
    reference = re.match(TICKET_START, label).group(1)
    tray.click(r"^▶ " + re.escape(reference) + " ")
    start = wait_until("POST /api/v1/timers/start",
                       lambda: fake.requests_for("POST", "/api/v1/timers/start"))
    key = json.loads(start[0]["body"])["ticket"]
    assert reference.split("#")[-1].split("!")[-1] in key, (reference, key)
    assert start[0]["authorization"] == f"Bearer {TOKEN}"
    running = [t for t in fake.state()["tracked"] if t["key"] == key]
    assert running and running[0].get("running"), f"the service shows no running timer on {key}"

    tray.click(r"^■ " + re.escape(reference) + " ")
    wait_until("POST /api/v1/timers/stop", lambda: fake.requests_for("POST", "/api/v1/timers/stop"))
    tray.row(r"^▶ " + re.escape(reference) + " ")
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0


def one_start_for_two_clicks(rig):
    """Two clicks on a ticket's Start row while the program is still busy with an earlier command
    send one start: the second is judged against what the first one brought."""
    fake, app, tray = started(rig)
    _, label = tray.row(TICKET_START)
    reference = re.match(TICKET_START, label).group(1)
    # The earlier command: tracking a page, which the service takes and never answers, so the
    # program waits for it until the request times out.
    fake.enqueue("POST", "/api/v1/tracked", 200, "", fault="silent")
    tray.click(r"^\+ Track #")
    wait_until("POST /api/v1/tracked", lambda: fake.requests_for("POST", "/api/v1/tracked"))
    start_row = r"^▶ " + re.escape(reference) + " "
    tray.click(start_row)
    tray.click(start_row)
    skipped = re.compile(r"DEBUG .*start not sent: the ticket runs already")
    wait_until("the second click carried out",
               lambda: skipped.search(app.log_text())
               or len(fake.requests_for("POST", "/api/v1/timers/start")) > 1, timeout=90)
    starts = fake.requests_for("POST", "/api/v1/timers/start")
    assert len(starts) == 1, f"{len(starts)} starts sent"
    tray.row(r"^■ " + re.escape(reference) + " ")
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0


def working_time_from_menu(rig):
    """The working-time row starts or stops the working time at the service and turns over."""
    fake, app, tray = started(rig)
    _, label = tray.row(r"^(■ Stop|▶ Start) working time")
    was_running = label.startswith("■")
    # The label carries the running time, which moves on each second.
    tray.click(r"^■ Stop working time" if was_running else r"^▶ Start working time")
    path = "/api/v1/working-time/" + ("stop" if was_running else "start")
    wait_until(f"POST {path}", lambda: fake.requests_for("POST", path))
    tray.row(r"^▶ Start working time" if was_running else r"^■ Stop working time")
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0


def settings_kept_across_restart(rig):
    """Settings on disk survive a run and a quit unchanged, and the next run uses them."""
    fake, app, tray = started(rig, pollSeconds=45, panelMode="both", theme="dark",
                              autostart=False)
    before = app.settings()
    tray.row(TICKET_START)
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0
    assert app.settings() == before, (before, app.settings())
    fake.stop()
    fake.start()  # same port: a fresh request record
    app.start()
    tray = rig.tray(app)
    tray.row(TICKET_START)
    wait_until("a poll of the restarted service", lambda: fake.requests_for("GET", "/api/v1/state"))
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0
    assert app.settings() == before


def title_shows_running_time(rig):
    """The item's title is the running time and moves on each second."""
    _, app, tray = started(rig)
    first = wait_until("a running time in the title",
                       lambda: re.search(r"\d+:\d\d", tray.title()) and tray.title())
    wait_until("the title to move on", lambda: tray.title() != first)
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0


def every_menu_command(rig):
    """Each command row does what it says: the window on the right tab, the browser on the
    service's pages, the update check, tracking an open page."""
    fake = rig.fake(token=TOKEN).start()
    app = rig.app(token=TOKEN, accessible=True)
    app.write_settings(serviceUrl=fake.url)
    app.start()
    tray = rig.tray(app)
    window = rig.window(app)

    tray.click(r"^Open window$")
    # The overview: its working-time button is on no other tab.
    window.find("push button", r"^(Stop|Start) working time$")
    # The booking form, for the ticket the row named: a duration booked there goes to it.
    _, label = tray.row(r"^\+ Book \S*[#!]\d+")
    number = re.match(r"^\+ Book \S*[#!](\d+)", label).group(1)
    tray.click(r"^\+ Book \S*[#!]" + number + r"\b")
    window.fill(window.find("entry", r"1h 30m"), "15m")
    window.press("push button", r"^Book$", index=1)  # the booking form's, after the tab's
    booked = wait_until("POST /api/v1/entries", lambda: fake.requests_for("POST", "/api/v1/entries"))
    target = json.loads(booked[0]["body"])["target"]
    assert target["type"] == "ticket" and target["ticket"].endswith("|" + number), (label, target)
    tray.click(r"^Settings…$")
    window.find("push button", r"^Save$")
    tray.click(r"^Activity…$")
    window.wait_text(r"Stopped after \S")  # an activity entry: on no other tab
    assert not window.find_all("push button", r"^Save$"), "the settings form still shows"

    tray.click(r"^Open web app$")
    wait_until("the web app in the browser", lambda: any(u.startswith(fake.url)
                                                          for u in app.opened_urls()))
    opened = len(app.opened_urls())
    tray.click(r"^Update .* download$")
    wait_until("the download in the browser", lambda: len(app.opened_urls()) > opened)

    checks = len(fake.requests_for("GET", "/api/v1/versions"))
    tray.click(r"^Check for updates…$")
    wait_until("GET /api/v1/versions",
               lambda: len(fake.requests_for("GET", "/api/v1/versions")) > checks)

    _, label = tray.row(r"^\+ Track \S*[#!]\d+")
    number = re.match(r"^\+ Track \S*[#!](\d+)", label).group(1)
    tray.click(r"^\+ Track \S*[#!]" + number + r"\b")
    tracked = wait_until("POST /api/v1/tracked",
                         lambda: fake.requests_for("POST", "/api/v1/tracked"))
    assert json.loads(tracked[0]["body"])["key"].endswith("|" + number), (label, tracked[0])
    tray.click(r"^Quit$")
    assert app.wait_exit() == 0


FLOWS = [start_shows_state_and_quit, ticket_timer_from_menu, one_start_for_two_clicks,
         working_time_from_menu, settings_kept_across_restart, title_shows_running_time,
         every_menu_command]

if __name__ == "__main__":
    sys.exit(main(FLOWS))
