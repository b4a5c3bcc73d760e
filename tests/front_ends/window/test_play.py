#!/usr/bin/env python3
"""ochimono-window played on a real X server (Xvfb), keys through XTEST, the
screen read back from the window's pixels: the title, Space starting a game,
a held key moving the piece until its release, focus loss letting go of a
held key, and Q then Q ending with status 0."""

import time

import window_harness as wh
from window_harness import check, wait_until

SETTLE_S = 0.3  # longer than any step of the game between two moves


def settled_left(run):
    """The piece's leftmost column once it stays put for SETTLE_S."""
    def still():
        first = wh.piece_left(run.lines())
        time.sleep(SETTLE_S)
        return first if first is not None and wh.piece_left(run.lines()) == first else None
    return wait_until(still, timeout=5, what="the piece to stand still")


def a_whole_game(program, glyphs):
    with wh.window(program, glyphs) as (server, run):
        width, height = server.x.size(run.window)
        check((width, height) == (1280, 800), "on a 1600x1200 screen the window opened at %dx%d" % (width, height))
        lines = run.wait_text("遊びかた")
        wh.harness.check_title(lines, True)
        check(any("ochimono" in l for l in lines[:3]), "the notice line is missing:\n" + "\n".join(lines))
        picture = run.picture()
        check(picture.border() == (0, 0, 0), "at the start the picture fills the window")

        run.focus()
        run.tap("space")
        run.wait_text("HI-SCORE")
        wh.harness.wait_first_piece(run, True)

        # Held past the X server's autorepeat delay: only SDL's repeats come,
        # and they do not count; the game's own repeat takes it to the wall.
        run.key_down("Left")
        time.sleep(1.0)
        run.key_up("Left")
        wall = settled_left(run)
        check(wall == wh.harness.WELL_LEFT, "held Left left the piece at column %d" % wall)

        # Counted from the first move, when the game has seen the key.
        run.key_down("Right")
        wait_until(lambda: wh.piece_left(run.lines()) != wall, timeout=3, what="held Right to move the piece",
                   shows=run.lines)
        time.sleep(0.45)
        run.key_up("Right")
        right = settled_left(run)
        check(right - wall >= 6, "Right held 450 ms moved the piece from column %d to %d only" % (wall, right))

        # A short hold, then the release: the piece stops with room to go on.
        run.key_down("Left")
        time.sleep(0.12)
        run.key_up("Left")
        stopped = wh.piece_left(run.lines())
        time.sleep(0.4)
        now = wh.piece_left(run.lines())
        check(now == stopped, "after the release of Left the piece went on from column %d to %d" % (stopped, now))
        check(wall < now < right, "a 120 ms hold of Left moved the piece from %d to %d" % (right, now))

        # Focus lost while Left is held: the key counts as released.
        start = now
        run.key_down("Left")
        time.sleep(0.05)
        server.x.take_focus_away()
        time.sleep(0.1)
        lost = wh.piece_left(run.lines())
        time.sleep(0.5)
        after = wh.piece_left(run.lines())
        run.key_up("Left")
        check(lost == after, "with the focus gone, held Left went on moving the piece from %d to %d" % (lost, after))
        check(after > wall, "the piece reached the wall (%d from %d), so the check shows nothing" % (after, start))

        # The focus loss paused the game; coming back does not resume it.
        run.focus()
        run.tap("p")
        run.tap("q")
        run.wait_text("GAME  OVER")
        run.wait_text("to quit.")
        run.tap("q")
        status = run.wait_exit()
        check(status == 0, "Q at the prompt ended with status %d" % status)


if __name__ == "__main__":
    wh.run_cases([("title, Space, held keys, focus loss, Q then Q", a_whole_game)])
