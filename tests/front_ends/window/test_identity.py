#!/usr/bin/env python3
"""What a window manager and a dock know the window by, as they find it when
the window is first mapped (a task bar takes its icon then): its class, which
must be the desktop entry's name and its StartupWMClass; its icons
(_NET_WM_ICON), the very pictures the build installs in the icon theme, at
each size; its title; and its smallest size, the picture's. A daily run's
title says whose day's pieces it plays, at the first map and at its GAME
OVER that the run is one game.

usage: test_identity.py PROGRAM HALF_FONT FULL_FONT"""

import contextlib
import os
import subprocess

import window_harness as wh
import x11
from cases import wait_until
from window_harness import check

HERE = os.path.dirname(os.path.abspath(__file__))
from staged_install import ICON_SIZES, read_png

DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "..", "packaging", "ochimono.desktop")
NAMES = ["WM_CLASS", "_NET_WM_ICON", "WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS"]
P_MIN_SIZE = 1 << 4  # WM_NORMAL_HINTS: flags, then 4 unused, then the smallest width and height


@contextlib.contextmanager
def first_map(program, glyphs, args=(), title="ochimono"):
    """ochimono-window under the tests' window manager; yields the run and the
    properties its window had when first mapped. A property that changed
    after that map fails here, for its value then is not known."""
    server = wh.Xvfb()
    maps = x11.FirstMaps(server.name, NAMES)
    try:
        run = wh.WindowRun(program, server, glyphs, args=args, title=title, while_waiting=lambda: maps.serve(0.05))
        try:
            check(run.window in maps.maps, "the window %#x was never mapped through a window manager; "
                  "mapped were %s" % (run.window, [hex(w) for w in maps.maps]))
            maps.serve(0.3)  # what SDL does just after the map comes in by now
            mapped, late = maps.maps[run.window], sorted(maps.late.get(run.window, ()))
            check(not late, "changed after the first map: %s" % ", ".join(
                "%s (%s at the map)" % (name, "unset" if mapped[name] is None else "set") for name in late))
            yield run, mapped
        finally:
            run.close()
    finally:
        maps.close()
        server.close()


def text(value):
    return value[1].decode("utf-8", "replace") if value and isinstance(value[1], bytes) else None


def class_is_the_desktop_entry(program, glyphs):
    with open(DESKTOP_ENTRY, encoding="utf-8") as f:
        entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    name = os.path.basename(DESKTOP_ENTRY)[:-len(".desktop")]
    with first_map(program, glyphs) as (run, mapped):
        check(mapped["WM_CLASS"] is not None, "the window had no WM_CLASS at its first map")
        # WM_CLASS: "instance\0class\0"
        found = text(mapped["WM_CLASS"]).rstrip("\0").split("\0")
        check(found == [name, name], "WM_CLASS at the first map is %r; the desktop entry is %s.desktop" % (found, name))
        check(entry.get("StartupWMClass") == found[1],
              "StartupWMClass=%r, the window's class %r" % (entry.get("StartupWMClass"), found[1]))
        for title in ("WM_NAME", "_NET_WM_NAME"):
            check(text(mapped[title]) == "ochimono", "%s at the first map is %r" % (title, mapped[title]))
        hints = mapped["WM_NORMAL_HINTS"]
        check(hints and hints[1][0] & P_MIN_SIZE and hints[1][5:7] == [wh.WIDTH, wh.HEIGHT],
              "the smallest size at the first map is not %dx%d: WM_NORMAL_HINTS %r" % (wh.WIDTH, wh.HEIGHT, hints))


def icons_are_the_installed_ones(program, glyphs):
    folder = os.path.join(os.path.dirname(program), "packaging", "icon", "hicolor")
    with first_map(program, glyphs) as (run, mapped):
        icon = mapped["_NET_WM_ICON"]
        check(icon, "the window had no _NET_WM_ICON at its first map")
        check(icon[0] == "CARDINAL" and isinstance(icon[1], list), "_NET_WM_ICON is of type %s" % icon[0])
        data = icon[1]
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


def a_daily_run_says_its_day(program, glyphs):
    title = "ochimono - The pieces of 2027-01-05"
    with first_map(program, glyphs, ["--daily", "2027-01-05"], title) as (run, mapped):
        for name in ("WM_NAME", "_NET_WM_NAME"):
            check(text(mapped[name]) == title, "%s at the first map is %r" % (name, mapped[name]))
        run.focus()
        run.tap("space")
        run.wait_text("HI-SCORE")
        wh.harness.wait_first_piece(run, True)
        run.key_down("q")  # held until the curtain, as quit_with_q does
        wait_until(lambda: wh.well_closing(run), what="the well to close", interval=0.01, shows=run.lines)
        run.key_up("q")
        run.wait_text("to quit.")
        name = lambda: subprocess.run(["xdotool", "getwindowname", str(run.window)], env=run.server.env(),
                                      capture_output=True, text=True, timeout=10).stdout.strip()
        wait_until(lambda: name() == title + " - one game: Q ends", what="the title at the GAME OVER prompt",
                   shows=name)
        run.tap("q")
        check(run.wait_exit() == 0, "Q at the prompt did not end the run with status 0")
        said = run.stderr()
        check(said.startswith("ochimono-window: the pieces of 2027-01-05, one game; "), "standard error: %r" % said)


if __name__ == "__main__":
    wh.run_cases([
        ("the class, title and smallest size at the first map are the desktop entry's", class_is_the_desktop_entry),
        ("the icons at the first map are the installed ones", icons_are_the_installed_ones),
        ("a daily run's title says its day, and at GAME OVER that it was one game", a_daily_run_says_its_day),
    ])
