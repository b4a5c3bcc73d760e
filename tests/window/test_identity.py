#!/usr/bin/env python3
"""What a window manager and a dock know the window by: its class, which
must be the desktop entry's name and its StartupWMClass, and its icons
(_NET_WM_ICON), the very pictures the build installs in the icon theme, at
each size."""

import os
import sys

import window_harness as wh
from window_harness import check

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "install"))
from staged_install import ICON_SIZES, read_png  # noqa: E402

DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "packaging", "ochimono.desktop")


def wm_class(run):
    done = wh.subprocess.run(["xprop", "-id", str(run.window), "WM_CLASS"], env=run.server.env(),
                             capture_output=True, text=True, timeout=10)
    check(done.returncode == 0, "xprop: %s" % done.stderr)
    # WM_CLASS(STRING) = "instance", "class"
    value = done.stdout.partition("=")[2]
    return [part.strip().strip('"') for part in value.split(",")]


def class_is_the_desktop_entry(program, glyphs):
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    name = os.path.basename(DESKTOP_ENTRY)[:-len(".desktop")]
    with wh.window(program, glyphs) as (server, run):
        found = wm_class(run)
        check(found == [name, name], "WM_CLASS is %r; the desktop entry is %s.desktop" % (found, name))
        check(entry.get("StartupWMClass") == found[1],
              "StartupWMClass=%r, the window's class %r" % (entry.get("StartupWMClass"), found[1]))


def icons_are_the_installed_ones(program, glyphs):
    folder = os.path.join(os.path.dirname(program), "packaging", "icon", "hicolor")
    with wh.window(program, glyphs) as (server, run):
        data = server.x.cardinals(run.window, "_NET_WM_ICON")
        check(data, "the window has no _NET_WM_ICON")
        shown = {}
        while data:
            width, height = data[0], data[1]
            check(width == height and len(data) >= 2 + width * height, "a %dx%d icon with %d numbers" %
                  (width, height, len(data) - 2))
            shown[width] = data[2:2 + width * height]
            data = data[2 + width * height:]
        check(sorted(shown) == ICON_SIZES, "icons of sizes %s, the theme has %s" % (sorted(shown), ICON_SIZES))
        for size, pixels in shown.items():
            _, _, rows = read_png(os.path.join(folder, "%dx%d" % (size, size), "apps", "ochimono.png"))
            wanted = [a << 24 | r << 16 | g << 8 | b for row in rows for r, g, b, a in row]
            check(pixels == wanted, "the %dx%d icon is not the installed picture" % (size, size))


if __name__ == "__main__":
    wh.run_cases([
        ("the class is the desktop entry's", class_is_the_desktop_entry),
        ("the icons are the installed ones", icons_are_the_installed_ones),
    ])
