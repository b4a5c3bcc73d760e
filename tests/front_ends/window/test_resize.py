#!/usr/bin/env python3
"""ochimono-window resized: the picture stays whole, centred at the largest
integer scale that fits, on a dark border. (Full screen needs a window
manager that honours it, which this bare server has not.)"""

import time

import window_harness as wh
from window_harness import check, wait_until

BORDER = (0x18, 0x18, 0x18)


def shows_title_at(run, size, scale):
    def right():
        if run.server.x.size(run.window) != size:
            return None
        picture = run.picture()
        return picture if picture.scale == scale and any("遊びかた" in l for l in picture.lines(run.glyphs)) else None
    picture = wait_until(right, timeout=5, what="the title at scale %d in a %dx%d window" % (scale, *size))
    check(picture.border() == (BORDER if size != (640 * scale, 400 * scale) else (0, 0, 0)),
          "border %r in a %dx%d window" % (picture.border(), *size))
    # Centred: as much border left as right, above as below.
    left, top = picture.left, picture.top
    check(abs(size[0] - 640 * scale - 2 * left) <= 1 and abs(size[1] - 400 * scale - 2 * top) <= 1,
          "picture at (%d, %d) in a %dx%d window" % (left, top, *size))


def resized(program, glyphs):
    with wh.window(program, glyphs, "2400x1600") as (server, run):  # 80 %: 1920x1280, room for scale 3
        shows_title_at(run, (1920, 1200), 3)
        run.xdotool("windowmove", "--sync", str(run.window), "0", "0")  # wholly on the screen, to be read
        for size, scale in (((1500, 1100), 2), ((1000, 700), 1), ((2300, 1500), 3), ((700, 1500), 1)):
            run.xdotool("windowsize", "--sync", str(run.window), str(size[0]), str(size[1]))
            shows_title_at(run, size, scale)


if __name__ == "__main__":
    wh.run_cases([("resized", resized)])
