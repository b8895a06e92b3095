#!/usr/bin/env python3
"""The fake service's fixture state and activity, moved to the present: the fixture was taken on a
day in the past, so its running timers would show years. Instants move by the time since the
fixture was taken, dates by the days since, and the time account's week becomes this week.

As a program it seeds a running kq-fake-service through its control routes:

    seed.py URL
"""

import datetime
import json
import os
import re
import sys
import urllib.request

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
INSTANT = re.compile(r"^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?Z$")
DATE = re.compile(r"^\d{4}-\d{2}-\d{2}$")


def moved(value, seconds, days):
    """`value` with every instant `seconds` later and every plain date `days` later."""
    if isinstance(value, dict):
        return {k: moved(v, seconds, days) for k, v in value.items()}
    if isinstance(value, list):
        return [moved(v, seconds, days) for v in value]
    if isinstance(value, str):
        if match := INSTANT.match(value):
            at = datetime.datetime.fromisoformat(f"{match[1]}T{match[2]}+00:00")
            at += datetime.timedelta(seconds=seconds)
            return at.strftime("%Y-%m-%dT%H:%M:%SZ")
        if DATE.match(value):
            return (datetime.date.fromisoformat(value) + datetime.timedelta(days=days)).isoformat()
    return value


def fresh_fixtures(now):
    """The fixture state and activity moved so that the state was taken just now: the timers run
    for minutes, not years, and the week's account is this week (weekends where they fall)."""
    with open(os.path.join(FIXTURES, "state_full.json")) as f:
        state = json.load(f)
    with open(os.path.join(FIXTURES, "activity.json")) as f:
        activity = json.load(f)
    taken = datetime.datetime.fromisoformat(state["serverTime"].replace("Z", "+00:00"))
    seconds = round((now - taken).total_seconds())
    days = (now.date() - taken.date()).days
    state = moved(state, seconds, days)
    activity = moved(activity, seconds, days)
    account = state["timeAccount"]
    monday = now.date() - datetime.timedelta(days=now.weekday())
    week = [monday + datetime.timedelta(days=i) for i in range(7)]
    account["weekStart"], account["weekEnd"] = week[0].isoformat(), week[-1].isoformat()
    account["days"] = [{"date": d.isoformat(), "expectedWorkminutes": 0 if d.weekday() >= 5 else 450,
                        "kind": "weekend" if d.weekday() >= 5 else "work"} for d in week]
    return state, activity


def seed(url, now=None):
    """Replaces the state and activity of the fake service at `url` with the moved fixtures."""
    state, activity = fresh_fixtures(now or datetime.datetime.now(datetime.timezone.utc))
    for path, document in (("/_fake/state", state), ("/_fake/activity", activity)):
        request = urllib.request.Request(url + path, data=json.dumps(document).encode(),
                                         method="POST")
        with urllib.request.urlopen(request, timeout=5):
            pass


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: seed.py URL")
    seed(sys.argv[1])
