#!/usr/bin/env python3
"""Pictures of the window's four tabs, English and German, light and dark, from the real web view
against the fake service. Run inside `scripts/with-desktop --tray` (see scripts/screenshots).

Usage: screenshots.py --app PATH --fake PATH --out DIR
"""

import os
import subprocess
import sys
import time

from kq_e2e import Failure, Rig, wait_until
from seed import seed

TOKEN = "demo-device-token"

# The menu rows that open each tab, per language.
TABS = {
    "en": [("overview", r"^Open window$"), ("book", r"^\+ Book working time"),
           ("activity", r"^Activity…$"), ("settings", r"^Settings…$")],
    "de": [("overview", r"^Fenster öffnen$"), ("book", r"^\+ Arbeitszeit buchen"),
           ("activity", r"^Verlauf…$"), ("settings", r"^Einstellungen…$")],
}
DURATION_Y = 153  # the booking form's duration field, from the window's top
QUIT = {"en": r"^Quit$", "de": r"^Beenden$"}
TITLE = {"en": "Time tracking", "de": "Zeiterfassung"}


def window_geometry(title):
    def find():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True)
        return found.stdout.split()

    window = wait_until(f"the visible window {title!r}", find, timeout=15)[0]
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def grab(geometry, path):
    """The window's pixels as the X server has them (GdkPixbuf from the root window)."""
    x, y, width, height = geometry
    script = ("import sys, gi; gi.require_version('Gdk', '3.0');"
              "from gi.repository import Gdk;"
              "root = Gdk.get_default_root_window();"
              "x, y, w, h = map(int, sys.argv[1:5]);"
              "Gdk.pixbuf_get_from_window(root, x, y, w, h).savev(sys.argv[5], 'png', [], [])")
    # The system's Python carries the GObject bindings.
    subprocess.run(["/usr/bin/python3", "-c", script, str(x), str(y), str(width), str(height),
                    path], check=True)


def shoot(rig, out, lang, theme):
    fake = rig.fake(token=TOKEN).start()
    seed(fake.url)  # timers started minutes ago, not on the fixture's day
    app = rig.app(token=TOKEN, lang=lang, args=["--show-window"])
    app.write_settings(serviceUrl=fake.url, theme=theme, panelMode="both")
    app.start()
    geometry = window_geometry(TITLE[lang])
    time.sleep(1.5)  # the first state and the page's fonts settle
    tray = rig.tray(app)
    for tab, row in TABS[lang]:
        tray.click(row)
        geometry = window_geometry(TITLE[lang])
        time.sleep(0.8)
        if tab == "book":
            # A duration typed into the form's field, so that the picture shows its preview.
            x, y, width, _ = geometry
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2),
                            str(y + DURATION_Y), "click", "1", "type", "--delay", "40",
                            "1h 30m"], check=True)
            time.sleep(0.8)
        path = os.path.join(out, f"{tab}-{lang}-{theme}.png")
        grab(geometry, path)
        print(f"wrote {path}")
    tray.click(QUIT[lang])
    app.wait_exit()


def main():
    args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    exes = {"app": args["--app"], "fake": args["--fake"]}
    out = args["--out"]
    os.makedirs(out, exist_ok=True)
    for lang in ("en", "de"):
        for theme in ("light", "dark"):
            rig = Rig(exes)
            ok = False
            try:
                shoot(rig, out, lang, theme)
                ok = True
            except Failure as e:
                print(f"screenshots: {lang} {theme}: {e}", file=sys.stderr)
                return 1
            finally:
                rig.close(failed=not ok)
    return 0


if __name__ == "__main__":
    sys.exit(main())
